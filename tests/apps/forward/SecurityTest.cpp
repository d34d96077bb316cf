// Who is let in, and whom the programs trust.

#include <gmock/gmock.h>

#include "ForwardWorld.h"
#include "NatsCredentials.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char kLogins[] =
    "authorization { users: [\n"
    "  { user: ada, password: secret, permissions: {\n"
    "      publish: [\"ink.0123-4567-89AB-CDEF.>\", \"$JS.API.>\"], subscribe: \"_INBOX.>\" } }\n"
    "] }\n";

// An authority of the test's own, and a server's certificate for "localhost" signed by it.
class Authority {
 public:
  Authority(ForwardWorld& world, const std::string& name) {
    const std::string begin = world.path(name).string();
    ca_ = begin + "-ca.pem";
    certificate_ = begin + ".pem";
    key_ = begin + ".key";
    const std::string make =
        "set -e\n"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=authority -keyout '" +
        begin + "-ca.key' -out '" + ca_ +
        "'\n"
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost"
        " -keyout '" +
        key_ + "' -out '" + begin +
        ".csr'\n"
        "printf 'subjectAltName=DNS:localhost' > '" +
        begin +
        ".ext'\n"
        "openssl x509 -req -in '" +
        begin + ".csr' -CA '" + ca_ + "' -CAkey '" + begin +
        "-ca.key' -CAcreateserial -days 2 -extfile '" + begin + ".ext' -out '" + certificate_ +
        "'\n";
    const Finished made = RunToEnd({"/bin/sh", "-c", make});
    EXPECT_EQ(made.status, 0) << made.error;
  }

  const std::string& ca() const { return ca_; }
  const std::string& certificate() const { return certificate_; }
  const std::string& key() const { return key_; }
  std::string ServerSettings() const { return ServerSettingsWith(""); }

  // The server speaks only to those who show a certificate of this authority.
  std::string StrictServerSettings() const {
    return ServerSettingsWith(", verify: true, ca_file: \"" + ca_ + "\"");
  }

 private:
  std::string ServerSettingsWith(const std::string& more) const {
    return "tls { cert_file: \"" + certificate_ + "\", key_file: \"" + key_ + "\", timeout: 10" +
           more + " }\n";
  }

  std::string ca_, certificate_, key_;
};

std::string LoginFile(ForwardWorld& world, const std::string& login) {
  const auto file = world.path("login-" + login.substr(0, login.find(':')));
  WriteFile(file, login + "\n");
  return file.string();
}

}  // namespace

TEST(ForwardSecurity, AWrongPasswordIsRefusedWithAReason) {
  ForwardWorld world;
  NatsServer server(world.path("server"), kLogins);
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  auto forward = world.Forward(server.url(), {"--login", LoginFile(world, "ada:wrong")});
  forward.Start();
  EXPECT_TRUE(forward.WaitForLog("stays with the service: can't connect to " + server.url() +
                                 ": Authorization Violation"))
      << forward.log();
  EXPECT_THAT(forward.log(), Not(HasSubstr("wrong")));
  EXPECT_FALSE(world.is_store_empty());
}

TEST(ForwardSecurity, ARefusedPenLeavesTheOthersAlone) {
  ForwardWorld world;
  NatsServer server(world.path("server"), kLogins);
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.3", 5000, 7)));
  auto forward =
      world.Forward(server.url(), {"--create-stream", "--login", LoginFile(world, "ada:secret")});
  forward.Start();
  EXPECT_TRUE(forward.WaitForLog("ink of pen 0000-0000-0000-0007 stays with the service"));
  EXPECT_TRUE(forward.WaitForLog(
      "Permissions Violation for Publish to \"ink.0000-0000-0000-0007.1.2.3.3\""));
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  EXPECT_TRUE(forward.WaitForLog("T Forward: ink.0123-4567-89AB-CDEF.1.2.3.4 "));
  EXPECT_TRUE(Eventually([&] { return HoldsNothing(world.root().storage() / kTestPenSerial); }));
  EXPECT_FALSE(world.is_store_empty()) << "the refused pen's";
}

TEST(ForwardSecurity, APasswordInTheAddressIsRefused) {
  const Finished run = RunToEnd({QUILLPOST_FORWARD, "--to", "nats://ada:secret@localhost"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.error, HasSubstr("use --login"));
}

TEST(ForwardSecurity, AServerOfATrustedAuthorityIsSpokenTo) {
  ForwardWorld world;
  const Authority authority(world, "ours");
  NatsServer server(world.path("server"), authority.ServerSettings());
  const std::string url = server.url("tls://", "localhost");
  auto forward = world.Forward(url, {"--create-stream", "--tls-ca", authority.ca()});
  auto inbox = world.Inbox(url, {"--tls-ca", authority.ca()});
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  forward.Start();
  inbox.Start();
  EXPECT_TRUE(world.WaitUntilKept(1)) << forward.log() << inbox.log();
}

TEST(ForwardSecurity, AServerOfAnotherAuthorityGetsNoInk) {
  ForwardWorld world;
  const Authority ours(world, "ours"), theirs(world, "theirs");
  NatsServer server(world.path("server"), theirs.ServerSettings());
  auto forward = world.Forward(server.url("tls://", "localhost"), {"--tls-ca", ours.ca()});
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  forward.Start();
  EXPECT_TRUE(forward.WaitForLog("unable to get local issuer certificate")) << forward.log();
  EXPECT_FALSE(world.is_store_empty());
}

TEST(ForwardSecurity, AServerOfAnotherNameGetsNoInk) {
  ForwardWorld world;
  const Authority authority(world, "ours");
  NatsServer server(world.path("server"), authority.ServerSettings());
  auto forward = world.Forward(server.url("tls://", "localhost"),
                               {"--tls-ca", authority.ca(), "--tls-name", "ink.example.org"});
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  forward.Start();
  EXPECT_TRUE(forward.WaitForLog("stays with the service: can't connect to ")) << forward.log();
  EXPECT_THAT(forward.log(), HasSubstr("hostname mismatch"));
}

TEST(ForwardSecurity, ACertificateThatTheServerTrustsLetsIn) {
  ForwardWorld world;
  const Authority authority(world, "ours");
  NatsServer server(world.path("server"), authority.StrictServerSettings());
  const std::string url = server.url("tls://", "localhost");
  const std::vector<std::string> shown = {"--tls-ca",   authority.ca(),
                                          "--tls-cert", authority.certificate(),
                                          "--tls-key",  authority.key()};
  auto more = shown;
  more.push_back("--create-stream");
  auto forward = world.Forward(url, more);
  auto inbox = world.Inbox(url, shown);
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  forward.Start();
  inbox.Start();
  EXPECT_TRUE(world.WaitUntilKept(1)) << forward.log() << inbox.log();
}

TEST(ForwardSecurity, AServerThatWantsACertificateRefusesWithAReason) {
  ForwardWorld world;
  const Authority ours(world, "ours"), theirs(world, "theirs");
  NatsServer server(world.path("server"), ours.StrictServerSettings());
  const std::string url = server.url("tls://", "localhost");
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  const auto says = [&](std::vector<std::string> more, const std::string& reason) {
    more.insert(more.end(), {"--tls-ca", ours.ca()});
    auto forward = world.Forward(url, more);
    forward.Start();
    EXPECT_TRUE(
        forward.WaitForLog("stays with the service: can't connect to " + url + ": " + reason))
        << forward.log();
    EXPECT_EQ(forward.Stop(), 0);
  };
  says({}, "the server wants a certificate (--tls-cert)");
  says({"--tls-cert", theirs.certificate(), "--tls-key", theirs.key()},
       "the server does not take the certificate " + theirs.certificate());
  EXPECT_FALSE(world.is_store_empty());
}

TEST(ForwardSecurity, CredentialsOfAKnownAccountLetIn) {
  ForwardWorld world;
  const NatsCredentials credentials;
  NatsServer server(world.path("server"), credentials.ServerSettings());
  const std::string file = world.path("ink.creds").string();
  WriteFile(file, credentials.OfUser());
  auto forward = world.Forward(server.url(), {"--create-stream", "--creds", file});
  auto inbox = world.Inbox(server.url(), {"--creds", file});
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  forward.Start();
  inbox.Start();
  EXPECT_TRUE(world.WaitUntilKept(1)) << forward.log() << inbox.log();
}

TEST(ForwardSecurity, OtherCredentialsAreRefusedWithAReason) {
  ForwardWorld world;
  const NatsCredentials ours, theirs;
  NatsServer server(world.path("server"), ours.ServerSettings());
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  const std::string file = world.path("ink.creds").string();
  const std::string begin = "stays with the service: can't connect to " + server.url() + ": ";
  const auto says = [&](const std::string& content, const std::string& reason) {
    WriteFile(file, content);
    auto forward = world.Forward(server.url(), {"--creds", file});
    forward.Start();
    EXPECT_TRUE(forward.WaitForLog(begin + reason)) << forward.log();
    EXPECT_EQ(forward.Stop(), 0);
  };
  says(theirs.OfUser(), "Authorization Violation");
  says("not credentials", "no nkey user seed found in '" + file + "'");
  EXPECT_FALSE(world.is_store_empty());
}

TEST(ForwardSecurity, TheExampleConfigurationLetsEachDoItsPartAlone) {
  ForwardWorld world;
  const Authority authority(world, "ours");
  NatsServer server(world.path("server"), "INK_STORE: \"" + world.path("store").string() +
                                              "\"\nINK_CERT: \"" + authority.certificate() +
                                              "\"\nINK_KEY: \"" + authority.key() +
                                              "\"\nDESKTOP_PASSWORD: \"one\"\n"
                                              "LIBRARY_PASSWORD: \"two\"\n"
                                              "KEEPER_PASSWORD: \"three\"\n" +
                                              ReadFile(EXAMPLES "/ink-stream.conf"));
  const std::string url = server.url("tls://", "localhost");
  const auto as = [&](const std::string& login) {
    return std::vector<std::string>{"--tls-ca", authority.ca(), "--login", LoginFile(world, login)};
  };
  ASSERT_TRUE(world.Import(world.InkOf("1.2.3.4", 5000)));
  auto desktop = world.Forward(url, as("desktop:one"));
  auto maker = as("keeper:three");
  maker.insert(maker.end(), {"--create-stream", "--application", "Nobody"});
  auto keeper = world.Forward(url, maker);
  keeper.Start();
  ASSERT_TRUE(keeper.WaitForLog("The stream INK is there."));
  EXPECT_EQ(keeper.Stop(), 0);
  auto reader = world.Inbox(url, as("desktop:one"));
  reader.Start();
  EXPECT_TRUE(reader.WaitForLog("Permissions Violation"));
  EXPECT_EQ(reader.Stop(), 0);
  desktop.Start();
  auto inbox = world.Inbox(url, as("library:two"));
  inbox.Start();
  EXPECT_TRUE(world.WaitUntilKept(1)) << desktop.log() << inbox.log();
  EXPECT_TRUE(world.WaitUntilStoreIsEmpty());
}
