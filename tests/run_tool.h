// Runs the built binary in a scratch directory and captures what it does.
#ifndef VANTREL_TESTS_RUN_TOOL_H_
#define VANTREL_TESTS_RUN_TOOL_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "stream_builder.h"

struct ToolResult {
  int status = -1;  // exit status, or -1 when the process did not exit
  std::string out;
  std::string err;
};

// A fresh scratch directory per test, removed afterwards.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void writeFile(const std::string& name, const std::string& bytes) const;
  void writeFile(const std::string& name, const Bytes& bytes) const {
    writeFile(name, toString(bytes));
  }
  std::string readFile(const std::string& name) const;
  bool exists(const std::string& name) const;

  // Runs the program (build/vantrel unless binary_ says otherwise) with args in the scratch directory. `stdinFile`, if
  // not empty, is connected to standard input; `env` entries are added.
  ToolResult run(const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {},
                 const std::string& stdinFile = "") const;

  // Runs a shell command in the scratch directory, where $VANTREL, $JOIN and
  // $INSPECT name the built binaries and $DATA the test data. Returns its exit status,
  // or -1.
  int shell(const std::string& command) const;

  // Starts build/vantrel with args in the scratch directory, standard
  // output and error to .stdout and .stderr there; returns its process id.
  pid_t spawn(const std::vector<std::string>& args,
              const std::vector<std::string>& env = {},
              const std::string& stdinFile = "") const;
  // Waits for a spawned run and collects what it printed.
  ToolResult finish(pid_t child, bool checkJson) const;

  // The names in the scratch directory, sorted.
  std::vector<std::string> listDirectory() const;

  std::string dir_;
  // The program that run() and spawn() start.
  std::string binary_ = VANTREL_BINARY;
};

// The report of an analysis that found no packet.
inline constexpr const char* kEmptyAnalysisReport =
    "========== print state =======\n"
    "Stream types by pid\n"
    "CC by pid first\n"
    "CC by pid last\n"
    "========== =========== =======\n";

// The same in modification mode.
inline constexpr const char* kEmptyModificationReport =
    "========== print state =======\n"
    "Stream types by pid\n"
    "CC by pid first\n"
    "CC by pid last\n"
    "**** after change ****\n"
    "CC by pid first\n"
    "CC by pid last\n"
    "========== =========== =======\n";

// Fails the test unless `text` is one valid JSON document (checked by
// Python's parser).
void expectValidJson(const std::string& text);

// The file under tests/data.
std::string testDataPath(const std::string& name);
std::string readWholeFile(const std::string& path);

#endif  // VANTREL_TESTS_RUN_TOOL_H_
