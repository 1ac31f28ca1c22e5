// The install and remove actions: how the work's end maps to the outcome, and
// the busy state around it, with both executors run by hand.
#include <gtest/gtest.h>

#include "view/Actions.h"
#include "plugin/ErrorDescription.h"
#include "InstallerFixture.h"
#include "ManualQueue.h"
#include "OutcomePrinting.h"

namespace {

using InstallerView::Outcome;
using InstallerView::State;
using InstallerView::ViewStorage;

using qvtest::ManualQueue;

TEST(ActionMapping, EachWayTheWorkEnds) {
    const std::filesystem::filesystem_error fileError(
        "cannot copy", "/tmp/a", "/tmp/b", std::make_error_code(std::errc::permission_denied));
    struct Row {
        std::string what;
        std::function<void()> work;
        Outcome success;
        std::optional<Outcome> expected;
    };
    const std::vector<Row> rows = {
        {"install succeeds", [] {}, Outcome::installed(), Outcome::installed()},
        {"removal succeeds", [] {}, Outcome::removed(), Outcome::removed()},
        {"a message, verbatim", [] { throw Driver::Failure::message("The driver is missing from this app."); },
         Outcome::installed(), Outcome::failed("The driver is missing from this app.")},
        {"an empty message", [] { throw Driver::Failure::message(""); }, Outcome::removed(), Outcome::failed("")},
        {"canceled: no result line", [] { throw Driver::Failure::canceled(); }, Outcome::installed(),
         std::nullopt},
        {"a file error: its description", [&fileError] { throw fileError; }, Outcome::installed(),
         Outcome::failed(Driver::errorDescription(fileError))},
        {"any other exception: its description", [] { throw std::runtime_error("disk on fire"); },
         Outcome::removed(), Outcome::failed(Driver::errorDescription(std::runtime_error("disk on fire")))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(InstallerView::outcomeOfWork(row.work, row.success), row.expected);
    }
    // The description is the error's own, not a fixed text.
    EXPECT_NE(Driver::errorDescription(fileError).find("Permission denied"), std::string::npos);
    EXPECT_NE(Driver::errorDescription(std::runtime_error("disk on fire")).find("disk on fire"), std::string::npos);
}

// After the work succeeded, and only then, the action asks whether the
// audio server shows it; when it does not, the outcome says so.
TEST(ActionMapping, ConfirmationDecidesBetweenSuccessAndNotShown) {
    struct Row {
        std::string what;
        std::function<void()> work;
        Outcome success;
        bool confirmed;
        std::optional<Outcome> expected;
        std::vector<InstallerView::Action> asked;
    };
    using InstallerView::Action;
    const std::vector<Row> rows = {
        {"install published", [] {}, Outcome::installed(), true, Outcome::installed(), {Action::install}},
        {"install not published", [] {}, Outcome::installed(), false, Outcome::installedNotPublished(),
         {Action::install}},
        {"removal gone", [] {}, Outcome::removed(), true, Outcome::removed(), {Action::remove}},
        {"removal still shown", [] {}, Outcome::removed(), false, Outcome::removedStillShown(), {Action::remove}},
        {"failed work: not asked", [] { throw Driver::Failure::message("no"); }, Outcome::installed(), true,
         Outcome::failed("no"), {}},
        {"canceled: not asked", [] { throw Driver::Failure::canceled(); }, Outcome::removed(), false, std::nullopt,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Action> asked;
        const auto confirmation = [&](Action action) {
            asked.push_back(action);
            return row.confirmed;
        };
        EXPECT_EQ(InstallerView::outcomeOfWork(row.work, row.success, confirmation), row.expected);
        EXPECT_EQ(asked, row.asked);
    }
}

// The wait asks afresh until the devices are there (or gone), bounded.
TEST(ActionMapping, WaitForDevicesAsksAfreshWithinTheLimit) {
    qvtest::InstallerFixture installer;
    auto context = installer.context();
    const auto uids = Driver::deviceUIDs();
    ASSERT_EQ(uids.size(), 2u);
    EXPECT_EQ(uids[0], QV_UID_PREFIX ".virtualmicrophone");
    EXPECT_EQ(uids[1], QV_UID_PREFIX ".virtualmicrophone.feed");
    int asks = 0;
    // Only the microphone at first, both from the third ask on.
    context.publishedDeviceUIDs = [&](const Driver::Context&, const std::vector<std::string>& asked) {
        EXPECT_EQ(asked, uids);
        ++asks;
        return asks < 3 ? std::set<std::string>{uids[0]} : std::set<std::string>(uids.begin(), uids.end());
    };
    EXPECT_TRUE(Driver::waitForDevices(context, true, std::chrono::seconds(10)));
    EXPECT_EQ(asks, 3);
    asks = 0;
    EXPECT_FALSE(Driver::waitForDevices(context, false, std::chrono::milliseconds(500)));
    EXPECT_GE(asks, 2);
    asks = 0;
    EXPECT_FALSE(Driver::waitForDevices(context, true, std::chrono::milliseconds(0)));
    EXPECT_EQ(asks, 1);
}

// A window's storage over a fixture installer, recording every redraw.
struct ActionFixture {
    qvtest::InstallerFixture installer;
    Driver::Context context = installer.context();
    std::shared_ptr<ViewStorage> view = std::make_shared<ViewStorage>();
    std::vector<State> redraws;
    ManualQueue background, main;

    ActionFixture() {
        installer.carry("QuorviaMicrophone.driver", qvtest::versionPlistXml("2.1", "58"));
        view->state = InstallerView::initialState(context);
        view->readInstalled = [this] { return InstallerView::readInstalledVersion(context); };
        view->changed = [this] { redraws.push_back(view->state); };
    }
    void installVersion(const std::string& name, const std::string& build) {
        std::filesystem::remove_all(installer.hal() / "QuorviaMicrophone.driver");
        qvtest::InstallerFixture::makeBundle(installer.hal() / "QuorviaMicrophone.driver",
                                             qvtest::versionPlistXml(name, build));
    }
    void start(std::function<void()> work, Outcome success) {
        InstallerView::runAction(view, std::move(work), std::move(success), {background.executor(), main.executor()});
    }
};

TEST(Action, BusyUntilTheMainThreadStepThenShowsTheOutcomeAndTheDisk) {
    // Each row changes the disk in its work, so every ending must read the
    // installed version again, failures and cancels included.
    struct Row {
        std::string what;
        std::function<void(ActionFixture&)> work;
        Outcome success;
        InstallerView::Action action;  // what the window says runs
        std::optional<Driver::Version> installedAfter;
        std::optional<Outcome> outcomeAfter;
    };
    using InstallerView::Action;
    const std::vector<Row> rows = {
        {"install", [](ActionFixture& f) { f.installVersion("2.1", "58"); }, Outcome::installed(),
         Action::install, Driver::Version{"2.1", "58"}, Outcome::installed()},
        {"removal", [](ActionFixture& f) { std::filesystem::remove_all(f.installer.hal()); }, Outcome::removed(),
         Action::remove, std::nullopt, Outcome::removed()},
        {"failure part-way", [](ActionFixture& f) {
             std::filesystem::remove_all(f.installer.hal());
             throw Driver::Failure::message("/bin/cp: No space left on device");
         },
         Outcome::installed(), Action::install, std::nullopt, Outcome::failed("/bin/cp: No space left on device")},
        {"cancel", [](ActionFixture& f) {
             f.installVersion("9", "9");
             throw Driver::Failure::canceled();
         },
         Outcome::installed(), Action::install, Driver::Version{"9", "9"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ActionFixture f;
        f.installVersion("2.1", "57");
        // An earlier action's result line.
        f.view->state = InstallerView::initialState(f.context);
        f.view->state.outcome = Outcome::failed("earlier");
        const State before = f.view->state;
        bool workRan = false;

        f.start([&f, &row, &workRan] { workRan = true; row.work(f); }, row.success);

        EXPECT_FALSE(workRan) << "runAction returns before the work starts";
        EXPECT_TRUE(f.view->state.isWorking);
        EXPECT_EQ(f.view->state.runningAction, row.action);
        EXPECT_EQ(f.view->state.outcome, std::nullopt) << "the earlier result line vanishes";
        EXPECT_EQ(f.view->state.installed, before.installed);
        ASSERT_EQ(f.background.tasks.size(), 1u);
        EXPECT_TRUE(f.main.tasks.empty());

        const State whileWorking = f.view->state;
        f.background.runNext();
        EXPECT_TRUE(workRan);
        EXPECT_EQ(f.view->state, whileWorking) << "the background step touches no field";
        ASSERT_EQ(f.main.tasks.size(), 1u);

        f.redraws.clear();
        f.main.runNext();
        // One redraw per step, in order: installed read, then outcome, then idle.
        ASSERT_EQ(f.redraws.size(), 3u);
        EXPECT_EQ(f.redraws[0], (State{row.installedAfter, true, std::nullopt, before.bundled, row.action}));
        EXPECT_EQ(f.redraws[1], (State{row.installedAfter, true, row.outcomeAfter, before.bundled, row.action}));
        EXPECT_EQ(f.redraws[2], (State{row.installedAfter, false, row.outcomeAfter, before.bundled, std::nullopt}));
        EXPECT_TRUE(f.background.tasks.empty());
        EXPECT_TRUE(f.main.tasks.empty());
    }
}

TEST(Action, RealInstallAndRemovalThroughTheActions) {
    // The product's own work, Driver::install and uninstall, with the runner
    // answering as the platform does for success and for a dismissed prompt.
    ActionFixture f;
    qvtest::RecordingRunner runner;
    const Driver::Context context = f.installer.context(runner);
    const auto run = [&f](std::function<void()> work, Outcome success) {
        f.start(std::move(work), std::move(success));
        f.background.runNext();
        f.main.runNext();
    };

    runner.answer = SystemServices::ScriptError{-128, "User canceled.", "{}"};
    run([&context] { Driver::install(context); }, Outcome::installed());
    EXPECT_EQ(f.view->state, (State{std::nullopt, false, std::nullopt, Driver::Version{"2.1", "58"}}));
    EXPECT_EQ(runner.sources.size(), 1u);

    // Removing when nothing is installed succeeds without a prompt.
    run([&context] { Driver::uninstall(context); }, Outcome::removed());
    EXPECT_EQ(f.view->state.outcome, Outcome::removed());
    EXPECT_EQ(runner.sources.size(), 1u);

    // The carried bundle vanished after launch: the button was enabled by the
    // version read then.
    std::filesystem::remove_all(f.installer.resources() / "QuorviaMicrophone.driver");
    run([&context] { Driver::install(context); }, Outcome::installed());
    EXPECT_EQ(f.view->state.outcome, Outcome::failed("The driver is missing from this app."));
    EXPECT_FALSE(f.view->state.isWorking);
}

TEST(Action, FailedStagingShowsTheFileErrorsDescription) {
    ActionFixture f;
    qvtest::RecordingRunner runner;
    Driver::Context context = f.installer.context(runner);
    // A temporary "directory" that is a file: the staging directory cannot
    // be made inside it.
    qvtest::writeFile(f.installer.temp() / "not-a-directory", "");
    context.temporaryDirectory = f.installer.temp() / "not-a-directory";
    f.start([&context] { Driver::install(context); }, Outcome::installed());
    f.background.runNext();
    f.main.runNext();

    ASSERT_TRUE(f.view->state.outcome.has_value());
    EXPECT_EQ(f.view->state.outcome->kind(), Outcome::Kind::failed);
    // The file error's own description, naming the cause and the place (the
    // staging directory's name is new each time, so it is not compared).
    const auto& message = f.view->state.outcome->message();
    EXPECT_NE(message.find(std::make_error_code(std::errc::not_a_directory).message()), std::string::npos) << message;
    EXPECT_NE(message.find(context.temporaryDirectory.string()), std::string::npos) << message;
    EXPECT_TRUE(runner.sources.empty());
}

}  // namespace
