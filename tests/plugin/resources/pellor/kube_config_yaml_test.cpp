#include "plugin/resources/pellor/kube_config_yaml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::resources::pellor {
namespace {

// The value of `key` in a document of one line, as written.
std::string line(const YAML::Node& value) {
  YAML::Node doc(YAML::NodeType::Map);
  doc["key"] = value;
  const auto text = WriteKubeConfigYAML(doc);
  EXPECT_TRUE(text.Ok()) << text.Err().Message();
  return text.Ok() ? *text : std::string();
}

// Texts that a YAML 1.1 reader (the Kubernetes tools') would read as a
// number, a boolean, a null, a time or more lines, and texts that need no
// quotes: each is written as shown, and reads back as the same text.
TEST(WriteKubeConfigYAML, EveryTextReadsBackAsItself) {
  const struct {
    std::string text, written;
  } cases[] = {
      {"default", "default"},
      {"https://127.0.0.1:30000/clusters/c1", "https://127.0.0.1:30000/clusters/c1"},
      {"/home/u/.nimbara/plugins/kl/clusters/c1/ca.pem",
       "/home/u/.nimbara/plugins/kl/clusters/c1/ca.pem"},
      {"nb-kl_acc-0001_2024", "nb-kl_acc-0001_2024"},
      {"LS0tLS1CRUdJTi+/=", "LS0tLS1CRUdJTi+/="},
      {"2024", "\"2024\""},
      {"0123", "\"0123\""},
      {"1.10", "\"1.10\""},
      {"1.5", "\"1.5\""},
      {"0x1f", "\"0x1f\""},
      {"1e3", "\"1e3\""},
      {"1:20", "\"1:20\""},
      {".inf", "\".inf\""},
      {"-.inf", "\"-.inf\""},
      {".NaN", "\".NaN\""},
      {"2024-01-01", "\"2024-01-01\""},
      {"true", "\"true\""},
      {"Yes", "\"Yes\""},
      {"off", "\"off\""},
      {"y", "\"y\""},
      {"N", "\"N\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"", "\"\""},
      {"-", "\"-\""},
      {"- x", "\"- x\""},
      {"a: b", "\"a: b\""},
      {"ends:", "\"ends:\""},
      {"#x", "\"#x\""},
      {"a #b", "\"a #b\""},
      {"@x", "\"@x\""},
      {"*alias", "\"*alias\""},
      {"&anchor", "\"&anchor\""},
      {"!tag", "\"!tag\""},
      {"{a}", "\"{a}\""},
      {"[a]", "\"[a]\""},
      {"<<", "\"<<\""},
      {"=", "\"=\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"my cluster", "\"my cluster\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"café", "\"café\""},
      {"a\u2028b", "\"a\\Lb\""},
      {"a\u2029b", "\"a\\Pb\""},
      {"a\u0085b", "\"a\\x85b\""},
      {"a\nb", "\"a\\nb\""},
      {"a\rb", "\"a\\rb\""},
      {"a\tb", "\"a\\tb\""},
      {"\x1b]0;t\x07", "\"\\x1B]0;t\\x07\""},
      {"a\x7f", "\"a\\x7F\""},
      {"\u009b", "\"\\x9B\""},
      {"\ufeffx", "\"\\uFEFFx\""},
  };
  for (const auto& c : cases) {
    const std::string text = line(YAML::Node(c.text));
    EXPECT_EQ(text, "key: " + c.written + "\n") << c.text;
    const YAML::Node back = YAML::Load(text);
    ASSERT_TRUE(back["key"].IsScalar()) << text;
    EXPECT_EQ(back["key"].Scalar(), c.text) << text;
  }
}

// What was read keeps its kind: a plain number or boolean stays plain, a
// quoted one stays a text, a tag stays, and the layout is the usual block
// form.
TEST(WriteKubeConfigYAML, TheUsersFileKeepsItsValuesAndTheirKinds) {
  const std::string user = R"(apiVersion: v1
kind: Config
clusters:
  - cluster:
      server: https://mine.example:6443
      insecure-skip-tls-verify: true
      tls-server-name: "1.10"
    name: mine
contexts:
  - context:
      cluster: mine
      namespace: '2024'
      user: mine
    name: mine
users:
  - name: mine
    user:
      exec:
        apiVersion: client.authentication.k8s.io/v1beta1
        args:
          - "0123"
          - --region
          - eu
        command: other-cli
        env:
          - name: FLAG
            value: "true"
          - name: TEXT
            value: "a\Lb"
        provideClusterInfo: false
      extensions: []
preferences: {}
timeout: 30
empty:
tagged: !!binary aGk=
nested:
  - - 1
    - two
)";
  const auto written = WriteKubeConfigYAML(YAML::Load(user));
  ASSERT_TRUE(written.Ok()) << written.Err().Message();
  // Only the single quotes and the empty value change their form.
  std::string want = user;
  want.replace(want.find("'2024'"), 6, "\"2024\"");
  want.replace(want.find("empty:\n"), 7, "empty: null\n");
  EXPECT_EQ(*written, want);
}

TEST(PlainText, RefusesControlsAndLineBreaksOfAnyKind) {
  for (const std::string text : {"default", "https://h:1/p", "café", "名前", "a b"})
    EXPECT_TRUE(PlainText(text)) << text;
  for (const std::string& text : std::vector<std::string>{
           "a\nb", "a\rb", "a\tb", std::string("a\0b", 3), "\x1b[2J", "a\x7f", "\u0085", "\u009b",
           "\u2028", "\u2029", "\ufeff", "\xff", "\xc0\x80", "\xed\xa0\x80"})
    EXPECT_FALSE(PlainText(text)) << text;
}

}  // namespace
}  // namespace kelvane::resources::pellor
