// What a script can rely on: a command that did nothing does not exit 0, and
// with --json every failure, a wrong command line or lost output included,
// is reported on standard error with exit code 1.

#include <gmock/gmock.h>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

std::string shown(const std::vector<std::string>& args) {
  std::string text = "nb kl";
  for (const auto& a : args) text += " " + a;
  return text;
}

// The cluster stays, and the exit code says that nothing was done; the
// output is the parser's, as before.
TEST_F(E2ETest, ALineTheParserRefusesRunsNothingAndExitsOne) {
  ASSERT_EQ(RunKl({"cluster-create", "--name", "w"}).exit_code, 0);
  const ProcessResult help = RunPlugin({"cluster-rm", "--help"});
  ASSERT_EQ(help.exit_code, 0) << Describe(help);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"cluster-rm", "--yes", "w"}, "flag provided but not defined: -yes"},
      {{"cluster-rm", "-f", "w", "--timeout"}, "flag needs an argument: -timeout"},
      {{"cluster-rm", "-f=yes", "w"}, "invalid boolean value \"yes\" for -f: parse error"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunKl(c.args);
    EXPECT_EQ(r.exit_code, 1) << shown(c.args) << "\n" << Describe(r);
    EXPECT_EQ(r.out, "Incorrect Usage: " + c.error + "\n\n" + help.out) << shown(c.args);
    EXPECT_EQ(r.err, "") << shown(c.args);
  }
  const ProcessResult clusters = RunKl({"clusters"});
  EXPECT_THAT(clusters.out, HasSubstr("\nw "));
}

TEST_F(E2ETest, WithJSONAWrongCommandLineIsTheJSONErrorWithTheUsage) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    std::string usage;
  } cases[] = {
      {{"clusters", "--json", "--bogus"},
       "Incorrect Usage: flag provided but not defined: -bogus",
       "nb kl clusters"},
      // --json counts wherever it stands, also after what the parser refused.
      {{"clusters", "--bogus", "x", "--json"},
       "Incorrect Usage: flag provided but not defined: -bogus",
       "nb kl clusters"},
      {{"api", "--json", "--api-version"},
       "Incorrect Usage: flag needs an argument: -api-version",
       "nb kl api [HOST]"},
      // A missing argument, which the command itself finds.
      {{"workers", "--json"}, "Incorrect Usage.", "nb kl workers <cluster name or id>"},
      {{"cluster-get", "--json"}, "Cluster ID is required", "nb kl cluster-get <name or id>"},
      {{"worker-get", "--json"}, "Worker ID is required", "nb kl worker <id of worker>"},
      {{"cluster-create", "--json"},
       "Parameter --name is required",
       "nb kl cluster-create --datacenter <dc> --name <name>"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunKl(c.args);
    EXPECT_EQ(r.exit_code, 1) << shown(c.args) << "\n" << Describe(r);
    EXPECT_EQ(r.out, "") << shown(c.args);
    const nlohmann::ordered_json want = {{"error", {{"message", c.message}, {"usage", c.usage}}}};
    EXPECT_EQ(r.err, want.dump(2) + "\n") << shown(c.args);
  }
}

TEST_F(E2ETest, WithJSONOutputThatCannotBeWrittenExitsOneNamingTheError) {
  if (PluginOnWindows()) GTEST_SKIP() << "the cases need /dev/full and POSIX descriptors";
  ASSERT_EQ(RunKl({"cluster-create", "--name", "w"}).exit_code, 0);
  const struct {
    const char* what;
    std::string script;  // runs nb, $0, and says the plug-in's exit code
    std::string error;
  } cases[] = {
      {"a full disk", R"("$0" kl clusters --json >/dev/full; echo "exit $?" >&2)",
       "No space left on device"},
      {"a closed standard output", R"("$0" kl clusters --json >&-; echo "exit $?" >&2)",
       "Bad file descriptor"},
      // The trace file, opened early, must not take the closed descriptor's
      // number and the document with it.
      {"a closed standard output and a trace file",
       R"(NIMBARA_TRACE="$HOME/trace.log" "$0" kl clusters --json >&-; echo "exit $?" >&2)",
       "Bad file descriptor"},
      // The reader is gone well before the document is written.
      {"a broken pipe", R"({ sleep 1; "$0" kl clusters --json; echo "exit $?" >&2; } | true)",
       "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ProcessOptions options;
    options.args = {"-c", c.script, BuildPath("nb")};
    options.env = Env();
    options.cwd = Home();
    const ProcessResult r = testsupport::RunProcess("/bin/sh", options);
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot write to standard output: " + c.error + "\nexit 1\n");
  }
}

// The plug-in's hint says to type `nb kl help COMMAND`: the host hands it to
// the plug-in, whose answers, its exit code included, the user gets.
TEST_F(E2ETest, NbKlHelpCommandIsThePluginsHelpOfThatCommand) {
  const ProcessResult direct = RunPlugin({"cluster-rm", "--help"});
  ASSERT_EQ(direct.exit_code, 0) << Describe(direct);
  ASSERT_THAT(direct.out, HasSubstr("nb kl cluster-rm <name or id>"));
  const ProcessResult help = RunKl({"help", "cluster-rm"});
  EXPECT_EQ(help.exit_code, 0) << Describe(help);
  EXPECT_EQ(help.out, direct.out);
  EXPECT_EQ(help.err, "");

  const ProcessResult unknown = RunKl({"help", "nosuch"});
  EXPECT_EQ(unknown.exit_code, 3) << Describe(unknown);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "No help topic for 'nosuch'\n");
}

}  // namespace
}  // namespace e2e
