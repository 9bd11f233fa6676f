#include "AudioSource.h"
