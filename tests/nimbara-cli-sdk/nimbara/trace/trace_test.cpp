#include "nimbara-cli-sdk/nimbara/trace/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nbsdk::trace {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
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

// Sends descriptor 2 to a file for the lifetime of the object.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string Text() {
    restore();
    return readFile(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

class TraceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kelvane-trace-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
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
  fs::current_path(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE("value '" + c.value + "'");
    std::string err;
    {
      StderrCapture capture(dir / "stderr");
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
      EXPECT_EQ(readFile(dir / c.value), "record\n");
      fs::remove(dir / c.value);
    }
    fs::remove(dir / "stderr");
    EXPECT_TRUE(fs::is_empty(dir));
  }
  fs::current_path(cwd);
}

TEST_F(TraceTest, ATraceFileCollectsTheRecordsOfSuccessiveRuns) {
  fs::path file = dir / "trace.log";
  mode_t old = umask(0);
  for (const char* run : {"first", "second"}) {
    auto logger = NewFileLogger(file.string());
    logger->Printf("%s run", run);
    EXPECT_FALSE(logger->Close());
  }
  umask(old);
  EXPECT_EQ(readFile(file), "first run\nsecond run\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666));
}

TEST_F(TraceTest, AnUnusableTraceFileFallsBackToStandardError) {
  std::string path = (dir / "missing" / "trace.log").string();
  StderrCapture capture(dir / "stderr");
  auto logger = NewFileLogger(path);
  logger->Printf("after");
  std::string err = capture.Text();
  std::string head = "An error occurred when creating log file '" + path + "':\nopen " + path +
                     ": No such file or directory\n\n";
  EXPECT_EQ(err, head + "after\n");
}

TEST_F(TraceTest, CloseClosesTheFileAndLaterRecordsAreDropped) {
  fs::path file = dir / "trace.log";
  auto logger = NewFileLogger(file.string());
  logger->Print("kept");
  EXPECT_FALSE(logger->Close());
  logger->Print("dropped");
  EXPECT_TRUE(logger->Close().has_value());
  EXPECT_EQ(readFile(file), "kept\n");
}

TEST_F(TraceTest, ClosingTheStandardErrorLoggerClosesDescriptorTwo) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto logger = NewLogger("true");
    auto* closer = dynamic_cast<Closer*>(logger.get());
    bool closed = closer && !closer->Close() && fcntl(2, F_GETFD) == -1 && errno == EBADF;
    _exit(closed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nbsdk::trace
