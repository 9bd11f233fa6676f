#include "Touch.h"
