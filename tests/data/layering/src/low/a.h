#pragma once
#include "mid/m.h"
