//===-- Core/glbl/params.h - run parameters from "param.in" -----*- C++ -*-===//
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {
}  // namespace talvex_glbl
