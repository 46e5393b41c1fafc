//===-- tests/Dod2i/sediment_fixture.h - sediment input texts -------*- C++ -*-===//
/// \file
/// \brief A valid "dod2i.in" as an ordered list of keys and values, with
/// changes, removals and additions, for the sediment tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/test_util.h"

namespace talvex::test {

struct SedimentInput {
  std::vector<std::pair<std::string, std::string>> keys = {
      {"IPRE_FLAG", "0"}, {"IPRE_FILT", "0"},   {"WVISCO", "1.36e-6"}, {"NBCLASS", "1"},
      {"NBLAYER", "1"},   {"H_TOP", "0.1"},     {"H_INF", "0.5"},      {"H_LIM_MIN", "0.1"},
      {"H_LIM_MAX", "1.0"}, {"D50_1", "0.0003"}, {"D90", "0."},        {"PORO", "0.4"},
      {"H0_SED", "0.1"},  {"ITRANS", "1"},      {"IASYM", "0"},        {"ISLOPE", "0"},
      {"IROUGH", "1"},    {"IDRAG", "2"},       {"DIFFAC", "0.5"},     {"TRANSFAC", "1.5"},
      {"QFILTER", "0"},   {"UFILTER", "2"},     {"QRAMP", "3600"},     {"IMORPHO", "1"},
      {"MORPH_FAC", "10."}, {"ISED_DUMP", "0"}, {"ISKIP", "5"},        {"IFILT", "0"},
      {"NSKIP", "1"},     {"DTDOD2I", "1"},     {"IMETH", "1"}};

  /// Sets key to value (added at the end when absent); an empty value
  /// removes the key.
  SedimentInput& set(const std::string& key, const std::string& value) {
    for (auto it = keys.begin(); it != keys.end(); ++it)
      if (it->first == key) {
        if (value.empty()) keys.erase(it);
        else it->second = value;
        return *this;
      }
    if (!value.empty()) keys.emplace_back(key, value);
    return *this;
  }

  std::string text() const {
    std::string t = "! sediment inputs\n";
    for (const auto& [k, v] : keys) t += k + " = " + v + "   ! note\n";
    return t;
  }

  void write(const std::string& path = "dod2i.in") const { write_file(path, text()); }
};

}  // namespace talvex::test
