// The built Standalone, ended by the system as a desktop logout, `kill` or
// Ctrl+C end it: it must close as it does from its window, with the processor
// torn down, the session log closed and its settings (the last state) written.
// Runs it on a virtual display (xvfb-run) with a home of its own.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/** Generous: only a broken build takes this long, and then the test fails. */
constexpr auto patience = std::chrono::seconds (60);

struct Launched
{
    pid_t wrapper = -1; // xvfb-run, which exits with the application's status
    pid_t application = -1;
};

/** Starts the Standalone under xvfb-run with HOME (and so the settings, presets
    and log folders) in the given folder. The shell in between writes its ID and
    becomes the application, so the ID is the application's own. */
Launched launch (const zeph::test::TemporaryFolder& home, const std::vector<std::string>& extraEnvironment = {})
{
    const auto pidFile = home.file ("application.pid").getFullPathName().toStdString();
    std::vector<std::string> args { "xvfb-run", "-a", "sh", "-c", "echo $$ > \"$1\"; exec \"$0\"", ZEPH_STANDALONE, pidFile };

    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (text.rfind ("HOME=", 0) != 0 && text.rfind ("XDG_CONFIG_HOME=", 0) != 0)
            environment.push_back (text);
    }
    environment.push_back ("HOME=" + home.folder.getFullPathName().toStdString());
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());

    const auto pointers = [] (std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (auto& s : strings)
            result.push_back (s.data());
        result.push_back (nullptr);
        return result;
    };
    auto argv = pointers (args);
    auto envp = pointers (environment);

    Launched launched;
    if (::posix_spawnp (&launched.wrapper, "xvfb-run", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return {};

    const auto pidPath = home.file ("application.pid");
    for (const auto deadline = Clock::now() + patience; Clock::now() < deadline; std::this_thread::sleep_for (std::chrono::milliseconds (20)))
        if (const auto id = pidPath.loadFileAsString().trim().getIntValue(); id > 0)
        {
            launched.application = (pid_t) id;
            break;
        }
    return launched;
}

juce::File sessionLog (const zeph::test::TemporaryFolder& home, pid_t application)
{
    return home.folder.getChildFile (".config/Zeph Audio/diag/ZephClipper-" + juce::String ((int) application) + ".log");
}

/** Waits for the wrapper to end; -1 when it did not within the patience. */
int waitForExit (pid_t wrapper, pid_t application)
{
    for (const auto deadline = Clock::now() + patience; Clock::now() < deadline; std::this_thread::sleep_for (std::chrono::milliseconds (20)))
    {
        int status = 0;
        if (::waitpid (wrapper, &status, WNOHANG) == wrapper)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    ::kill (application, SIGKILL);
    int status = 0;
    ::waitpid (wrapper, &status, 0);
    return -1;
}

TEST (Standalone, ClosesAsFromItsWindowWhenTheSystemEndsIt)
{
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "needs xvfb-run for a display";

    for (const auto signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        zeph::test::TemporaryFolder home;
        const auto launched = launch (home);
        ASSERT_GT (launched.wrapper, 0);
        ASSERT_GT (launched.application, 0) << "the application never started";

        // Up once its processor exists: the log's first processor line.
        const auto log = sessionLog (home, launched.application);
        auto deadline = Clock::now() + patience;
        while (! log.loadFileAsString().contains ("processor CTOR") && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        ASSERT_TRUE (log.loadFileAsString().contains ("processor CTOR")) << log.getFullPathName();

        ASSERT_EQ (::kill (launched.application, signal), 0);
        EXPECT_EQ (waitForExit (launched.wrapper, launched.application), 0) << "exit status; 128 + n means killed by signal n";

        EXPECT_TRUE (log.loadFileAsString().contains ("processor DTOR ZephClipper")) << log.loadFileAsString();
        const auto settings = home.folder.getChildFile (".config/ZephClipper.settings");
        EXPECT_TRUE (settings.loadFileAsString().contains ("filterState")) << settings.getFullPathName();
    }
}

/** True when some process on the machine is a JACK server. */
bool aJackServerRuns()
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        if (entry.getFileName().containsOnly ("0123456789") && entry.getChildFile ("comm").loadFileAsString().trim() == "jackd")
            return true;
    return false;
}

/** A JACK server of the test's own, on the dummy driver (no sound card);
    ended with the object. */
class JackServer
{
public:
    explicit JackServer (std::string serverName) : name (std::move (serverName))
    {
        // JACK keeps a registry of its servers in shared memory and frees a
        // killed server's entry only for a server of the same name, so dead
        // servers of other names can fill it ("Too many servers already
        // active"). With no server running, nothing in it is alive.
        if (! aJackServerRuns())
            for (const auto& stale : juce::File ("/dev/shm").findChildFiles (juce::File::findFilesAndDirectories, false, "jack*"))
                stale.deleteRecursively();

        std::vector<std::string> args { "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // The dummy driver reports every late cycle; none of it is the test's.
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init (&quiet);
        ::posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp (&pid, "jackd", &quiet, nullptr, argv.data(), environ) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy (&quiet);
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    /** What jack_lsp says about the server's ports and their connections; empty while it is not up. */
    juce::String ports() const
    {
        juce::ChildProcess lsp;
        if (! lsp.start (juce::StringArray { "jack_lsp", "-s", juce::String (name), "-c" }, juce::ChildProcess::wantStdOut))
            return {};
        const auto text = lsp.readAllProcessOutput();
        return lsp.waitForProcessToFinish (10000) && lsp.getExitCode() == 0 ? text : juce::String();
    }

    const std::string name;
    pid_t pid = -1;
};

// A studio machine running JACK: the Standalone, set to JACK in its audio
// settings, joins the server and plays into the system's playback ports.
TEST (Standalone, PlaysThroughJack)
{
    for (const auto* tool : { "/usr/bin/xvfb-run", "/usr/bin/jackd", "/usr/bin/jack_lsp" })
        if (! juce::File (tool).existsAsFile())
            GTEST_SKIP() << "needs " << tool;

    zeph::test::TemporaryFolder home;
    JackServer server ("zeph-standalone-test");
    ASSERT_GT (server.pid, 0) << "jackd did not start";
    auto deadline = Clock::now() + patience;
    while (! server.ports().contains ("system:playback_1") && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_TRUE (server.ports().contains ("system:playback_1")) << "the JACK server never came up";

    // The audio settings as the Standalone keeps them after JACK was chosen.
    const auto settings = home.folder.getChildFile (".config/ZephClipper.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    juce::XmlElement properties ("PROPERTIES");
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "audioSetup");
    value->setAttribute ("val", setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    ASSERT_TRUE (properties.writeTo (settings));

    const auto launched = launch (home, { "JACK_DEFAULT_SERVER=" + server.name });
    ASSERT_GT (launched.application, 0) << "the application never started";

    juce::String ports;
    deadline = Clock::now() + patience;
    while (! (ports = server.ports()).contains ("ZephClipper:out_1") && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    // Connected: jack_lsp -c lists each port's connections indented below it.
    const auto lines = juce::StringArray::fromLines (ports);
    const auto out1 = lines.indexOf ("ZephClipper:out_1");
    EXPECT_GE (out1, 0) << ports;
    EXPECT_TRUE (out1 >= 0 && out1 + 1 < lines.size() && lines[out1 + 1].trim() == "system:playback_1") << ports;

    ASSERT_EQ (::kill (launched.application, SIGTERM), 0);
    EXPECT_EQ (waitForExit (launched.wrapper, launched.application), 0);
    EXPECT_TRUE (settings.loadFileAsString().contains ("JACK")) << "the choice is kept";
}

} // namespace
