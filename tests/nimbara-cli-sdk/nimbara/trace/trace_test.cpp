#include "nimbara-cli-sdk/nimbara/trace/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/os.h"
#include "support/process.h"

namespace nbsdk::trace {
namespace {

namespace fs = std::filesystem;
using testsupport::StderrCapture;
using testsupport::U8Path;

std::string readFile(const std::string& p) {
  std::ifstream in(U8Path(p), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records every write separately, to see where one record ends.
class RecordingWriter : public Writer {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

class TraceTest : public testing::Test {
 protected:
  testsupport::TempDir tmp;
  const std::string dir = tmp.path();
  std::string in(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(TraceTest, TheProcessLoggerStartsSilentAndCanBeReplaced) {
  EXPECT_NE(dynamic_cast<NullLogger*>(&Logger()), nullptr);
  auto out = std::make_shared<RecordingWriter>();
  SetLogger(std::make_shared<loggerImpl>(out));
  Logger().Printf("request %s %d", "GET", 200);
  SetLogger(nullptr);
  Logger().Printf("dropped");
  EXPECT_EQ(out->writes, std::vector<std::string>{"request GET 200\n"});
  EXPECT_NE(dynamic_cast<NullLogger*>(&Logger()), nullptr);
}

TEST_F(TraceTest, EachRecordIsOneWriteEndingInOneLineFeed) {
  auto out = std::make_shared<RecordingWriter>();
  loggerImpl logger(out);
  logger.Printf("ends already\n");
  logger.Printf("%s=%d", "code", 7);
  logger.Print("no line feed");
  logger.Print("a", 1, 2, "b", 3.5, true, nullptr);
  logger.Print();
  logger.Println("x", 1, true);
  logger.Printf("two\nlines");
  logger.Printf("%d", "not a number");
  std::string bytes("\0\xff\xfe", 3);
  logger.Print(bytes);
  EXPECT_EQ(out->writes, (std::vector<std::string>{
                             "ends already\n",
                             "code=7\n",
                             "no line feed\n",
                             // a blank only between two neighbours that are not texts
                             "a1 2b3.5 true <nil>\n",
                             "\n",
                             "x 1 true\n",
                             "two\nlines\n",
                             "%!d(string=not a number)\n",
                             bytes + "\n",
                         }));
}

TEST_F(TraceTest, NewLoggerChoosesByValue) {
  enum Kind { Off, StandardError, File };
  struct Case {
    std::string value;
    Kind kind;
  };
  const Case cases[] = {
      {"", Off},
      {"false", Off},
      {"FALSE", Off},
      {"true", StandardError},
      {"TRUE", StandardError},
      {"True", StandardError},
      {" true", File},
      {"Trace.LOG", File},
  };
  fs::path cwd = fs::current_path();
  fs::current_path(U8Path(dir));
  for (const auto& c : cases) {
    SCOPED_TRACE("value '" + c.value + "'");
    std::string err;
    {
      StderrCapture capture(in("stderr"));
      auto logger = NewLogger(c.value);
      logger->Printf("record");
      err = capture.Text();
      if (c.kind == File) {
        ASSERT_NE(dynamic_cast<Closer*>(logger.get()), nullptr);
        EXPECT_FALSE(dynamic_cast<Closer*>(logger.get())->Close());
      }
      if (c.kind == Off) {
        EXPECT_EQ(dynamic_cast<Closer*>(logger.get()), nullptr);
      }
    }
    EXPECT_EQ(err, c.kind == StandardError ? "record\n" : "");
    if (c.kind == File) {
      // The value is the file name as typed, blanks and letter case included.
      EXPECT_EQ(readFile(in(c.value)), "record\n");
      fs::remove(U8Path(in(c.value)));
    }
    fs::remove(U8Path(in("stderr")));
    EXPECT_TRUE(fs::is_empty(U8Path(dir)));
  }
  fs::current_path(cwd);
}

TEST_F(TraceTest, ATraceFileCollectsTheRecordsOfSuccessiveRuns) {
  const std::string file = in("trace.log");
  for (const char* run : {"first", "second"}) {
    auto logger = NewFileLogger(file);
    logger->Printf("%s run", run);
    EXPECT_FALSE(logger->Close());
  }
  EXPECT_EQ(readFile(file), "first run\nsecond run\n");
}

TEST_F(TraceTest, ANewTraceFileIsItsOwnersAlone) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "Windows files have no permission bits";
  // With no creation mask, the bits are the ones asked for.
  const unsigned old = testsupport::SetCreationMask(0);
  EXPECT_FALSE(NewFileLogger(in("trace.log"))->Close());
  testsupport::SetCreationMask(old);
  EXPECT_EQ(testsupport::ModeOf(in("trace.log")), 0600u);
}

// Whatever writes the record, and whichever operation it uses.
TEST_F(TraceTest, RecordsShowNoPasswordOfAURL) {
  auto out = std::make_shared<RecordingWriter>();
  loggerImpl logger(out);
  logger.Printf("Preparing to make request: %s", "GET http://ann:pw@host/v1/config");
  logger.Print("FAILED ", "https://ann:pw@host");
  logger.Println("to", "http://ann@host", "http://host:8080");
  logger.Output("raw http://u:secret@h");
  EXPECT_EQ(out->writes, (std::vector<std::string>{
                             "Preparing to make request: GET http://ann:***@host/v1/config\n",
                             "FAILED https://ann:***@host\n",
                             "to http://ann@host http://host:8080\n",
                             "raw http://u:***@h\n",
                         }));
}

// The trace file is named by the user, in the system's own path form and
// in any script.
TEST_F(TraceTest, ATraceFileWithTheSystemsSeparatorsAndNonASCIICharacters) {
  std::string folder = dir + (testsupport::OnWindows() ? "\\" : "/") + "Zo\u00eb \u7530\u4e2d";
  fs::create_directories(U8Path(folder));
  const std::string file = folder + (testsupport::OnWindows() ? "\\" : "/") + "trace.log";
  auto logger = NewLogger(file);
  logger->Printf("%s", "record");
  ASSERT_NE(dynamic_cast<Closer*>(logger.get()), nullptr);
  EXPECT_FALSE(dynamic_cast<Closer*>(logger.get())->Close());
  EXPECT_EQ(readFile(file), "record\n");
}

TEST_F(TraceTest, AnUnusableTraceFileFallsBackToStandardError) {
  std::string path = in("missing/trace.log");
  StderrCapture capture(in("stderr"));
  auto logger = NewFileLogger(path);
  logger->Printf("after");
  std::string err = capture.Text();
  std::string head = "An error occurred when creating log file '" + path + "':\nopen " + path +
                     ": No such file or directory\n\n";
  EXPECT_EQ(err, head + "after\n");
}

TEST_F(TraceTest, CloseClosesTheFileAndLaterRecordsAreDropped) {
  const std::string file = in("trace.log");
  auto logger = NewFileLogger(file);
  logger->Print("kept");
  EXPECT_FALSE(logger->Close());
  logger->Print("dropped");
  EXPECT_TRUE(logger->Close().has_value());
  EXPECT_EQ(readFile(file), "kept\n");
}

TEST_F(TraceTest, ClosingTheStandardErrorLoggerClosesDescriptorTwo) {
  // The capture puts the test's own descriptor 2 back afterwards.
  StderrCapture capture(in("stderr"));
  auto logger = NewLogger("true");
  auto* closer = dynamic_cast<Closer*>(logger.get());
  ASSERT_NE(closer, nullptr);
  EXPECT_FALSE(closer->Close());
  EXPECT_FALSE(testsupport::DescriptorIsOpen(2));
  capture.Text();
  EXPECT_TRUE(testsupport::DescriptorIsOpen(2));
}

}  // namespace
}  // namespace nbsdk::trace
