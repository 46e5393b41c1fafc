//===-- tests/support/test_util.h - helpers shared by the tests -*- C++ -*-===//
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/talvex_msgp.h"

namespace talvex::test {

/// A fresh folder for this test (one per rank), made the current directory
/// for the test's lifetime; the earlier current directory is restored after.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("talvex_" + name + "_" + std::to_string(::getpid()) + "_" +
            std::to_string(talvex_msgp::myrank));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    talvex::fio::reset_units();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

/// True when message `m` begins with `text`, after the blanks that a message
/// composed by a list-directed write starts with.
inline bool begins_with(const std::string& m, const std::string& text) {
  const std::size_t k = m.find_first_not_of(' ');
  return m.compare(k == std::string::npos ? 0 : k, text.size(), text) == 0;
}

/// Runs `body`, which must end in parallel_abort; returns the message.
template <class F>
std::string abort_message(F&& body) {
  try {
    body();
  } catch (const talvex_msgp::AbortError& e) {
    return e.message();
  }
  ADD_FAILURE() << "no abort";
  return "";
}

/// A file of the source tree, e.g. source_path("examples/tidal_channel/dod2i.in").
inline std::string source_path(const std::string& rel) {
  return std::string(TALVEX_SOURCE_ROOT) + "/" + rel;
}

/// Puts the example run's sediment input in the current directory: set-up
/// reads "dod2i.in" on every start.
inline void write_example_sediment_input() {
  write_file("dod2i.in", read_file(source_path("examples/tidal_channel/dod2i.in")));
}

}  // namespace talvex::test
