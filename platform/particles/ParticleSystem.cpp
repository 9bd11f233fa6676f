#include "ParticleSystem.h"
