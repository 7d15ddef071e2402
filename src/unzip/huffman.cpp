// Placeholder until written.
#include "unzip/engine.h"
