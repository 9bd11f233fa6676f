#include "EventSystem.h"
