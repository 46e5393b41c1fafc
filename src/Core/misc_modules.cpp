//===-- Core/misc_modules.cpp - custom result outputs -----------*- C++ -*-===//
/// \file
/// \brief talvex_output_custom: the per-process files of values at sides,
/// elements or nodes (side velocities, prism tracers, roughness lengths).
///
/// The file is a little-endian unformatted stream without framing; each
/// record is time (4-byte real), step, value kind, the resident elevations
/// and then dim1 values (or pairs) per entity, all levels included.  The
/// stack number follows from the step (it / ihfskip + 1), so a continued
/// run writes into the stack of its restart step.
#include "Core/misc_modules.h"

#include <cstdint>
#include <vector>

#include "Core/fatal_guard.h"
#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex {

namespace {

struct CodeInfo {
  const char* suffix;
  char entity;  // 's' resident sides, 'e' elements, 'n' nodes
};

bool code_info(int icode, CodeInfo& c) {
  static const CodeInfo table[] = {{".65", 's'}, {".66", 'e'}, {".67", 's'},
                                   {".68", 's'}, {".69", 'e'}, {".70", 'e'},
                                   {".71", 'n'}, {".72", 'n'}, {".73", 'n'}};
  if (icode < 4 || icode > 12) return false;
  c = table[icode - 4];
  return true;
}

void open_custom(int ichn, int stack, const std::string& name, const char* suffix) {
  const std::string file = "outputs/" + std::to_string(stack) + "_" +
                           fio::format("(i4.4)", talvex_msgp::myrank) + "_" + name + suffix;
  fio::close(ichn);
  fio::open(ichn, file, fio::Status::Replace, fio::Form::Unformatted, fio::Access::Stream);
}

}  // namespace

std::string custom_output_suffix(int icode) {
  CodeInfo c{};
  return code_info(icode, c) ? c.suffix : "";
}

void talvex_output_custom(int& iwrite, int icode, int ivs, int ichn, const std::string& name,
                          int dim1, int dim2, const FArray2<double>& values,
                          const FArray2<double>* values2) {
  using namespace talvex_glbl;
  (void)dim2;  // the entity count comes from the code
  if (values2 == nullptr && ivs == 2) {
    talvex_msgp::abort_with("talvex_output_custom: vector needs more info");
  }
  CodeInfo c{};
  if (!code_info(icode, c)) talvex_msgp::parallel_abort("talvex_output_custom: unknown name");
  const int count = c.entity == 's' ? ns : c.entity == 'e' ? ne : np;

  if (it_main == iths_main + 1) open_custom(ichn, iths_main / ihfskip + 1, name, c.suffix);

  if (it_main % nspool != 0) {
    iwrite = 0;
    return;
  }
  iwrite = 1;
  const bool pair = ivs == 2 && values2 != nullptr;
  static std::vector<float> buf;  // reused from call to call
  buf.clear();
  reserve_or_abort(buf,
                   static_cast<std::size_t>(np) + static_cast<std::size_t>(count) *
                                                      static_cast<std::size_t>(dim1) * (pair ? 2 : 1),
                   "talvex_output_custom: allocation failure");
  for (int i = 1; i <= np; ++i) buf.push_back(static_cast<float>(eta2(i)));
  for (int e = 1; e <= count; ++e) {
    const double* v = values.col(e);
    const double* v2 = pair ? values2->col(e) : nullptr;
    for (int k = 0; k < dim1; ++k) {
      buf.push_back(static_cast<float>(v[k]));
      if (pair) buf.push_back(static_cast<float>(v2[k]));
    }
  }
  const float t = static_cast<float>(time_stamp);
  const std::int32_t itw = it_main, ivw = ivs;
  fio::write_stream(ichn, {fio::bytes(t), fio::bytes(itw), fio::bytes(ivw),
                           fio::bytes(buf.data(), buf.size())});

  if (it_main % ihfskip == 0) open_custom(ichn, it_main / ihfskip + 1, name, c.suffix);
}

}  // namespace talvex
