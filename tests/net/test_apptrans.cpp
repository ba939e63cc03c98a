// The HTTP uploader against a loopback data server (python3 http.server) that the
// test starts: each kind's body decoded by a standard form decoder, the server's
// acknowledgement, the binding answer and a server that stalls, cuts or fails.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "../splice/splice_output_fixture.h"
#include "net/apptrans.h"
#include "store/appparameter.h"
#include "tests/case_dir.h"

namespace {

namespace fs = std::filesystem;

using Form = std::map<std::string, std::vector<std::string>>;

// One request as the server decoded it.
struct Request {
    std::string raw;
    Form form;
};

class DataServer {
public:
    // The child's stdout goes into a pipe whose first line is the port it listens on. If the pipe
    // cannot be made, pid_ stays -1 and port_ stays 0, which SetUp's port check turns into a
    // failed test.
    explicit DataServer(const fs::path& dir) : script_(dir / "script"), log_(dir / "log")
    {
        int out[2];
        if (::pipe(out) != 0) return;
        // In the child, execlp replaces the process. The _exit(127) after it runs only when the
        // exec fails, so a failed child never goes on into the parent's test code or destructors.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execlp("python3", "python3", DATASERVER_SCRIPT, script_.c_str(), log_.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The port line is read one byte at a time up to the newline, at most 31 characters. If
        // the child exits without printing, the read returns 0 at once and line stays empty.
        char line[32] = {};
        size_t got = 0;
        while (got < sizeof line - 1) {
            const ssize_t n = ::read(out[0], line + got, 1);
            if (n <= 0 || line[got] == '\n') break;
            ++got;
        }
        ::close(out[0]);
        // atoi stops at the first non-digit, so "45321\n" gives 45321; an empty line gives 0, the
        // value SetUp rejects.
        port_ = std::atoi(line);
    }
    ~DataServer()
    {
        // Only a started child is signalled. waitpid reaps it so that no zombie remains for the
        // rest of the test run.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    // The replies of the next requests, in order.
    void Script(const std::vector<std::string>& replies)
    {
        // Truncating makes each call replace the whole script, so replies left over from an
        // earlier case never answer a later request.
        std::ofstream out(script_, std::ios::trunc);
        // Replies are joined by newlines with none after the last one.
        for (size_t i = 0; i < replies.size(); ++i) out << replies[i] << (i + 1 < replies.size() ? "\n" : "");
    }
    // The log holds one JSON object per line, each with "raw" and "form". A line that does not
    // parse is skipped rather than failing the whole read.
    std::vector<Request> Requests() const
    {
        std::vector<Request> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(line.c_str()), cJSON_Delete);
            if (!root) continue;
            Request r;
            r.raw = cJSON_GetObjectItem(root.get(), "raw")->valuestring;
            const cJSON* item = nullptr;
            // Each item of "form" is keyed by the field name (item->string) and holds an array of
            // that field's values, collected here in order.
            cJSON_ArrayForEach(item, cJSON_GetObjectItem(root.get(), "form"))
            {
                const cJSON* v = nullptr;
                cJSON_ArrayForEach(v, item) r.form[item->string].push_back(v->valuestring);
            }
            out.push_back(r);
        }
        return out;
    }
    // With the log removed, the next Requests() sees only what is sent after this call. fs::remove
    // on a missing file just returns false.
    void Clear() { fs::remove(log_); }

private:
    fs::path script_, log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

class TransTest : public ::testing::Test {
protected:
    // This is passed to curl as CURLOPT_TIMEOUT for every request except the stalled-server case,
    // which sets its own.
    static constexpr long kAnswerLimit = 30;   // seconds
    void SetUp() override
    {
        ASSERT_GT(server_.port(), 0) << "python3 data server did not start";
        std::ofstream(base_ / "dataserver") << "127.0.0.1:" << server_.port() << "\n";
        transSettings.settingPath = (base_ / "dataserver").string();
        transSettings.secondScale = 0.01;
        // Limits a loaded run's slow answers never reach; the stalled server's case sets
        // its own.
        transSettings.timeoutSeconds = 30;
        transSettings.connectTimeoutSeconds = 30;
        // This is the wait for the operator's binding choice; the "no answer in time" case lets it
        // run out.
        transSettings.bindWaitSeconds = 3;
        // This binding state is reset before every case of the binding test as well; the binding
        // test sets it back to 2 for each case.
        bind_info.iBindState = 2;
        bind_info.iBindChoice = 0;
        bind_info.iBindResult = 0;
        MachinePar& m = tables_.Machine();
        // The expected MacSerial "01200345678" is these two numbers in hex, 3 and 8 digits wide:
        // "012" followed by "00345678".
        m.wMachSerNum = 0x012;
        m.lMachSerNum = 0x00345678;
        handle_ = curl_easy_init();
        ASSERT_NE(handle_, nullptr);
        curl_easy_setopt(handle_, CURLOPT_URL, TransEndpoint().c_str());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, local_write_receive_from_server);
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, kAnswerLimit);
        // With NOSIGNAL, libcurl times out without raising signals, which matters once the
        // uploader's own threads make requests.
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    }
    void TearDown() override
    {
        curl_easy_cleanup(handle_);
        // Restoring the defaults keeps this test's short limits and scale out of later tests.
        transSettings = TransSettings{};
    }
    // This is called from base_'s initializer, so the directory is empty and exists before
    // server_, declared after it, starts logging into it.
    static fs::path MakeBase()
    {
        fs::path p = testenv::CaseDir("apptrans");
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }
    int Send(int kind) { return send_data_to_server(kind, &reply_, handle_); }

    // As the first member, base_ is built first and destroyed last, so every later member can hold
    // a reference to it.
    fs::path base_ = MakeBase();
    // Removes the base once every member after it (the server first) has ended.
    struct RemovedLast {
        const fs::path& path;
        ~RemovedLast()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removed_{base_};
    outputtest::RamTables tables_;
    DataServer server_{base_};
    ServerReply reply_;
    CURL* handle_ = nullptr;
};

// This is the Project value every form is expected to carry.
const std::vector<std::string> kTail = {"K95C"};

TEST_F(TransTest, EachKindsBodyDecodesBackToItsFields)
{
    UserInfo& user = tables_.User();
    // These counts come back as CurArcs, TotArcs and CurSplcs in the expected forms.
    user.lElecArcCount = 12;
    user.lTotalArcCount = 3456;
    user.lDaySpliceCount = 7;
    const std::pair<int, Form> kinds[] = {
        {UPLOAD_HEARTBEAT, {{"HeartBeat", {"1"}}, {"Project", kTail}, {"MacSerial", {"01200345678"}}}},
        {UPLOAD_MACHINE_SERIAL, {{"Project", kTail}, {"MacSerial", {"01200345678"}}}},
        {UPLOAD_APP_VERSION, {{"AppVer", {"3.09"}}, {"Project", kTail}, {"MacSerial", {"01200345678"}}}},
        {UPLOAD_ELECTRODE,
         {{"ElecInfo", {"1"}}, {"CurArcs", {"12"}}, {"TotArcs", {"3456"}}, {"Project", kTail},
          {"MacSerial", {"01200345678"}}}},
    };
    for (const auto& [kind, form] : kinds) {
        // Clearing the log before each kind makes the size check count only this kind's request.
        server_.Clear();
        ASSERT_EQ(Send(kind), 0) << kind;
        const std::vector<Request> got = server_.Requests();
        ASSERT_EQ(got.size(), 1U) << kind;
        EXPECT_EQ(got[0].form, form) << kind << ": " << got[0].raw;
    }
    server_.Clear();
    ASSERT_EQ(Send(UPLOAD_SPLICE_COUNT), 0);
    const std::vector<Request> counts = server_.Requests();
    ASSERT_EQ(counts.size(), 1U);
    // Only these two keys of the splice count body are checked, not its whole form.
    EXPECT_EQ(counts[0].form.at("CurSplcs"), std::vector<std::string>{"7"});
    EXPECT_EQ(counts[0].form.count("CurAvgLoss"), 1U);
}

TEST_F(TransTest, SpliceRecordTravelsWholeAndLosesItsMarkOnlyOnAnExactTrue)
{
    outputtest::RecordRoot root("apptrans");
    APPRECORD record{};
    // The expected form shows how each byte is scaled: loss 3 becomes "0.03", core angle 12
    // becomes "1.2", loss limit 10 becomes "0.10" and cleave limit 30 becomes "3.0".
    record.bLossValue = 3;
    record.bCoreAngle = 12;
    record.bLeftAngle = 4;
    record.bRightAngle = 5;
    record.bCoreOff = 2;
    record.bLossLimit = 10;
    record.bCleaveLimit = 30;
    std::memcpy(record.ModeName, "SM&M=1%+", 8);   // a full name: no terminator
    // The place holds "&Bind=Accept", and the expected form keeps it whole in Place: a value
    // cannot add a field of its own.
    std::strcpy(record.bSplicePlace, "x&Bind=Accept");
    // The time word holds the year in the low 12 bits, then month from bit 12, day from 16, hour
    // from 21 and minute from 26; it is sent as "2024-03-05 14:07".
    record.dwSpliceTime = 2024U | 3U << 12 | 5U << 16 | 14U << 21 | 7U << 26;
    ASSERT_EQ(AppendRecord(&record), 0);
    uint16_t number = 0;
    ASSERT_EQ(GetNewRecord(&number), 0);

    // Only an exact "True" counts. A shorter word, an empty word, "False", and "True" followed by
    // a literal backslash and n all leave the record unsent.
    for (const char* notTrue : {"Result=T", "Result=", "Result=False", "Result=True\\n&x=1"}) {
        SCOPED_TRACE(notTrue);
        server_.Clear();
        // There are three replies because the uploader tries three times before it returns 1.
        server_.Script({notTrue, notTrue, notTrue});
        EXPECT_EQ(Send(UPLOAD_SPLICE_DATA), 1);
        EXPECT_EQ(server_.Requests().size(), 3U) << "three tries";
        EXPECT_EQ(GetNewRecord(&number), 0) << "the record stays unsent";
    }
    server_.Clear();
    server_.Script({"Result=True"});
    ASSERT_EQ(Send(UPLOAD_SPLICE_DATA), 0);
    const std::vector<Request> got = server_.Requests();
    ASSERT_EQ(got.size(), 1U);
    const Form expected = {
        {"SplcData", {"1"}},        {"SplcTime", {"2024-03-05 14:07"}}, {"SplcMode", {"SM&M=1%+"}},
        {"LossVal", {"0.03"}},      {"CoreAngle", {"1.2"}},             {"LeftAngle", {"0.4"}},
        {"RightAngle", {"0.5"}},    {"CoreOffset", {"0.2"}},            {"LossLimit", {"0.10"}},
        {"CleaveLimit", {"3.0"}},   {"Place", {"x&Bind=Accept"}},       {"Project", kTail},
        {"MacSerial", {"01200345678"}},
    };
    EXPECT_EQ(got[0].form, expected) << got[0].raw;
    // After the server's True, the record is marked sent and no unsent record remains.
    EXPECT_NE(GetNewRecord(&number), 0) << "acknowledged: no unsent record left";

    server_.Clear();
    // With nothing left to upload, both kinds return 0 without making any request.
    EXPECT_EQ(Send(UPLOAD_SPLICE_DATA), 0) << "nothing unsent: done without a request";
    EXPECT_EQ(Send(UPLOAD_FIBER_IMAGE), 0);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(TransTest, FileFormKeepsEveryBase64Character)
{
    // Bytes whose Base64 holds "+", "/" and "=".
    const std::vector<uint8_t> bytes = {0xfb, 0xef, 0xbe, 0xff, 0xff};
    const fs::path file = base_ / "image.bmp";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string encoded;
    ASSERT_EQ(base64_encode(&encoded, bytes.data(), bytes.size()), 0);
    // Five bytes make two 3-byte groups, so the result is 8 characters, the last group padded with
    // one "=".
    EXPECT_EQ(encoded, "++++//8=");
    ASSERT_EQ(send_file_to_server(file.c_str(), "FbrImg", &reply_, handle_), 0);
    const std::vector<Request> got = server_.Requests();
    ASSERT_EQ(got.size(), 1U);
    // A form decoder turns a bare "+" into a space, so getting "++++//8=" back means the uploader
    // escaped every "+", "/" and "=".
    EXPECT_EQ(got[0].form.at("FbrImg"), std::vector<std::string>{"++++//8="});

    const fs::path empty = base_ / "empty.bmp";
    std::ofstream(empty).close();
    EXPECT_EQ(send_file_to_server(empty.c_str(), "FbrImg", &reply_, handle_), 1) << "an empty file fails the encoding";
}

TEST_F(TransTest, ServerFaultsFailTheRequest)
{
    struct Fault {
        const char* name;
        std::vector<std::string> replies;
        int result;
        size_t requests;
    };
    // The prefix "Result=True&Pad=" is 16 characters. The first padded reply is therefore exactly
    // kServerReplyMax long and is accepted; one more "x" fails the request.
    const Fault faults[] = {
        {"True", {"Result=True"}, 0, 1},
        {"False three times", {"Result=False", "Result=False", "Result=False"}, 1, 3},
        {"False then True", {"Result=False", "Result=True"}, 0, 2},
        {"no Result", {"Bind=Ready"}, 1, 1},
        {"HTTP 500", {"500"}, 1, 1},
        {"reply cut short", {"CUT"}, 1, 1},
        {"stalled server", {"STALL"}, 1, 1},
        {"longest reply taken", {"Result=True&Pad=" + std::string(kServerReplyMax - 16, 'x')}, 0, 1},
        {"reply longer than any answer", {"Result=True&Pad=" + std::string(kServerReplyMax - 15, 'x')}, 1, 1},
        {"endless reply", {"ENDLESS"}, 1, 1},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        server_.Clear();
        server_.Script(f.replies);
        // The stalled server answers only after 30 s: a short limit ends the request.
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, f.replies[0] == "STALL" ? 2L : kAnswerLimit);
        EXPECT_EQ(Send(UPLOAD_HEARTBEAT), f.result);
        EXPECT_EQ(server_.Requests().size(), f.requests);
    }
}

TEST_F(TransTest, BindingFollowsOnlyWholeBindWords)
{
    struct Case {
        const char* name;
        const char* serialReply;
        int choice;        // the operator's choice already made
        int result;
        int state;
        int bound;         // byte 114 afterwards, -1 unchanged
        const char* answer;   // the binding answer sent, "" none
    };
    // Ready and Ignore write byte 114 as 1 and 0. Every other word leaves the 7 set before the
    // case. A Request sends an answer and sets the state to 0.
    const Case cases[] = {
        {"Ready", "Result=True&Bind=Ready", 0, 0, 1, 1, ""},
        {"Ignore", "Result=True&Bind=Ignore", 0, 1, 2, 0, ""},
        {"cut word", "Result=True&Bind=Re", 0, 1, 2, -1, ""},
        {"empty word", "Result=True&Bind=", 0, 1, 2, -1, ""},
        {"no Bind", "Result=True", 0, 1, 2, -1, ""},
        {"Request, accepted", "Result=True&Bind=Request", 1, 0, 0, -1, "Accept"},
        {"Request, refused", "Result=True&Bind=Request", 2, 1, 0, -1, "Refuse"},
        {"Request, no answer in time", "Result=True&Bind=Request", 0, 1, 0, -1, "Refuse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is neither value Ready or Ignore writes, so an unchanged byte stays visible.
        tables_.Machine().bBindFlag = 7;
        bind_info.iBindState = 2;
        bind_info.iBindChoice = c.choice;
        bind_info.iBindResult = 0;
        server_.Clear();
        // The second reply answers the binding answer, when one is sent.
        server_.Script({c.serialReply, "Result=True"});
        ASSERT_EQ(Send(UPLOAD_MACHINE_SERIAL), 0);
        // Sending the binding answer acts on the Bind word read by the serial upload just before
        // it. With no operator choice (0), it refuses once the bind wait runs out.
        EXPECT_EQ(Send(UPLOAD_BIND_ANSWER), c.result);
        EXPECT_EQ(bind_info.iBindState.load(), c.state);
        EXPECT_EQ(tables_.Machine().bBindFlag, c.bound < 0 ? 7 : c.bound);
        const std::vector<Request> got = server_.Requests();
        // An empty answer means the case expects no second request.
        if (*c.answer != '\0') {
            ASSERT_EQ(got.size(), 2U);
            EXPECT_EQ(got[1].form.at("Bind"), std::vector<std::string>{c.answer});
            EXPECT_EQ(got[1].form.at("MacSerial"), std::vector<std::string>{"01200345678"});
        } else {
            EXPECT_EQ(got.size(), 1U);
        }
        if (c.choice == 1) {
            EXPECT_EQ(bind_info.iBindResult.load(), 1);
        }
    }
}

TEST(TransHelpers, DecodeEncodeAndPace)
{
    // The key only matches at the start or after "&" and must be followed by "=". So "XResult" and
    // a bare "Result" give nothing, while "Result=" gives an empty value.
    EXPECT_EQ(decode_message("Result=True&Bind=Ready", "Bind"), "Ready");
    EXPECT_EQ(decode_message("XResult=True", "Result"), std::nullopt);
    EXPECT_EQ(decode_message("Result", "Result"), std::nullopt);
    EXPECT_EQ(decode_message("a=1&Result=", "Result"), "");
    std::string out;
    const uint8_t man[] = {'M', 'a', 'n'};
    EXPECT_EQ(base64_encode(&out, man, 3), 0);
    EXPECT_EQ(out, "TWFu");
    // Two input bytes give three characters plus one "=". Zero bytes fail with 1, the same failure
    // that the empty image file shows.
    EXPECT_EQ(base64_encode(&out, man, 2), 0);
    EXPECT_EQ(out, "TWE=");
    EXPECT_EQ(base64_encode(&out, man, 0), 1);
    // Space, "&", "=", "+" and "%" are each percent-encoded as uppercase hex, so no value can
    // split the form.
    EXPECT_EQ(FormValue("a b&c=d+e%"), "a%20b%26c%3Dd%2Be%25");

    // It is static so that the capture-free lambda stored in transSettings.Now can reach it.
    static double now;
    now = 1e12;   // after every earlier pace of this process
    transSettings.Now = [] { return now; };
    // The first check passes. 9 seconds later it is still inside the 10-second interval and gives
    // 0; at exactly 10 seconds it passes again.
    EXPECT_EQ(check_time_interval(10), 1);
    now += 9;
    EXPECT_EQ(check_time_interval(10), 0);
    now += 1;
    EXPECT_EQ(check_time_interval(10), 1);
    transSettings = TransSettings{};
}

TEST_F(TransTest, ThreadsSendNothingWhileTheLinkIsDown)
{
    // up, polls and pollMutex are static so that the capture-free LinkUp lambda can use them.
    static std::atomic<int> up;
    // The link polls of each thread, counted so that the test sees each thread pass its
    // closed link several times.
    static std::mutex pollMutex;
    static std::map<std::thread::id, int> polls;
    polls.clear();
    up = 0;
    // Each call counts one poll for the calling thread and reports the link as up only once up is
    // 1.
    transSettings.LinkUp = [] {
        std::lock_guard lock(pollMutex);
        ++polls[std::this_thread::get_id()];
        return up.load();
    };
    const auto polled = [](const std::thread& t, int n) {
        std::lock_guard lock(pollMutex);
        const auto it = polls.find(t.get_id());
        return it != polls.end() && it->second >= n;
    };
    // The stop flag is cleared before the threads start, or they would leave at once.
    RequestTransStop(false);
    std::thread heartbeat(thread_routine_send_heartbeat_to_server, nullptr);
    std::thread transmit(thread_routine_transmit_data_wifi, nullptr);
    // A poll after the third: three whole passes of each thread saw the link down.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(polled(heartbeat, 4) && polled(transmit, 4)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(polled(heartbeat, 4) && polled(transmit, 4)) << "the threads did not poll the link";
    // Four polls per thread with the link down have produced no request at all.
    EXPECT_TRUE(server_.Requests().empty());
    up = 1;
    const auto has = [&](const char* key) {
        for (const Request& r : server_.Requests())
            if (r.form.count(key)) return true;
        return false;
    };
    const auto sent = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // This waits up to a minute for both a heartbeat and an electrode upload once the link is up.
    while (!(has("HeartBeat") && has("ElecInfo")) && std::chrono::steady_clock::now() < sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The stop request ends both loops so they can be joined. Clearing it afterwards lets later
    // tests start threads again.
    RequestTransStop(true);
    heartbeat.join();
    transmit.join();
    RequestTransStop(false);
    EXPECT_TRUE(has("HeartBeat"));
    EXPECT_TRUE(has("AppVer"));
    EXPECT_TRUE(has("ElecInfo"));
}

}  // namespace
