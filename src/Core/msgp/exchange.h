//===-- Core/msgp/exchange.h - ghost-exchange datatypes and family -*- C++ -*-===//
#pragma once

#include "Core/msgp/tables.h"

namespace talvex_msgp {
}  // namespace talvex_msgp
