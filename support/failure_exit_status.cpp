// SPDX-License-Identifier: MIT
#include "support/failure_exit_status.h"

int failure_exit_status = 1;
