// A faces folder of a test's own: the shipped fonts and kit (linked, not copied), the shipped default
// face, and a tiny face that shows one data value and the number of sessions.
#pragma once

#include <filesystem>

namespace kirova::engine::testing {

class TestFaces {
 public:
  TestFaces();
  ~TestFaces();
  TestFaces(const TestFaces&) = delete;
  TestFaces& operator=(const TestFaces&) = delete;

  const std::filesystem::path& dir() const { return dir_; }  // the faces folder
  // An empty home folder for the session scan, and one transcript in it that the scan shows.
  std::filesystem::path home() const { return dir_ / "home"; }
  void add_session() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace kirova::engine::testing
