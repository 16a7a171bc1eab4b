#include "desktop/ActorBinding.h"
