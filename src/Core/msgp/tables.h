//===-- Core/msgp/tables.h - neighbour tables and shared-item owners -*- C++ -*-===//
#pragma once

#include "Core/talvex_msgp.h"

namespace talvex_msgp {
}  // namespace talvex_msgp
