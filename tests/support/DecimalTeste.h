#pragma once
// Amounts in test code: D("1.50") as the database writes them, D("1,50") as
// the operator types them (no thousands separators in either).
#include "util/Decimal.h"

// Throws std::invalid_argument on text that is not a number: a typo in a
// test fails that test instead of reading as zero.
Decimal D(const char* texto);
