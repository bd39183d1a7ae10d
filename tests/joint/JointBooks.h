#pragma once
#include "fixtures/JointBooks.h"
