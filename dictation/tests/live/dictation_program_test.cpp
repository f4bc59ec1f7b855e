// The vesk-dictation program with the real Linux layer. ALSA reads a capture
// file through a test configuration (the file plugin with an input file over
// a null device, selected with ALSA_CONFIG_PATH for the child only); the file
// holds speech that espeak-ng made for the test, the same every time. "stop"
// goes out a fixed time after the "listening" event (the capture file starts
// playing then), however long the model took to load.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "harness/child_process.h"
#include "core/messages.h"
#include "harness/synthetic_speech.h"

namespace vesk_dictation::live {
namespace {

using namespace harness;

using namespace std::chrono_literals;

constexpr double kCaptureRate = 48000;  // the rate the program asks the device for

class DictationProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.path().empty());
    write_text(directory_.file("asound.conf"), capture_configuration(directory_.file("capture.raw")));
  }

  // Writes the capture file the device will read.
  void set_capture(const std::vector<std::int16_t>& samples) { write_raw(directory_.file("capture.raw"), samples); }

  ChildProcess run(const std::string& language = "en_US.UTF-8", const std::string& config = "asound.conf") {
    return ChildProcess(VESK_DICTATION_BINARY,
                        {{"ALSA_CONFIG_PATH", directory_.file(config)}, {"LANG", language}});
  }

  // Reads events until one of type `type` (or the end); none if it never came.
  static std::optional<nlohmann::json> read_until(ChildProcess& child, const std::string& type,
                                                  std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto event = child.next_event(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!event) return std::nullopt;
      if (event->at("type") == type) return event;
    }
    return std::nullopt;
  }

  static void expect_clean_exit(ChildProcess& child) {
    while (child.next_event(20s)) {
    }
    EXPECT_EQ(child.wait_exit(20s), 0);
    EXPECT_EQ(child.error_output(), "") << "nothing on standard error";
    EXPECT_EQ(child.malformed_lines(), 0u) << "every output line is an event";
  }

  // Waits for "listening", then sends "stop" `delay` later and reads up to
  // the last event; that event, or none.
  static std::optional<nlohmann::json> stop_after_listening(ChildProcess& child, std::chrono::milliseconds delay) {
    if (!read_until(child, "listening", 60s)) return std::nullopt;
    const auto stop_at = std::chrono::steady_clock::now() + delay;
    for (auto now = std::chrono::steady_clock::now(); now < stop_at; now = std::chrono::steady_clock::now()) {
      auto event = child.next_event(std::chrono::duration_cast<std::chrono::milliseconds>(stop_at - now));
      if (event && (event->at("type") == "complete" || event->at("type") == "error")) return event;
    }
    if (!child.write_input("stop\n")) return std::nullopt;
    for (;;) {
      auto event = child.next_event(30s);
      if (!event || event->at("type") == "complete" || event->at("type") == "error") return event;
    }
  }

  static std::chrono::milliseconds length_of(const Speech& speech) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(speech.seconds() * 1000));
  }

  static std::vector<std::string> types(const ChildProcess& child) {
    std::vector<std::string> names;
    for (const auto& event : child.events()) names.push_back(event.at("type"));
    return names;
  }

  TemporaryDirectory directory_;
};

TEST_F(DictationProgram, TranscribesCapturedSpeechUntilStopped) {
  const Speech speech = speak(kSentence, directory_.file("speech.wav"), kCaptureRate, 1);
  ASSERT_FALSE(speech.samples.empty()) << speech.problem;
  set_capture(speech.samples);
  ChildProcess child = run();
  ASSERT_TRUE(child.started());

  // Listen until the speech and the pause after it have been captured.
  const auto last = stop_after_listening(child, length_of(speech) + 1500ms);
  ASSERT_TRUE(last) << "the program ended without a final event";
  ASSERT_EQ(last->at("type"), "complete") << last->dump();
  expect_clean_exit(child);

  const auto& events = child.events();
  const auto names = types(child);
  for (const auto& event : events) {
    EXPECT_EQ(event.at("maxSeconds"), 120);
    EXPECT_TRUE(event.at("text").is_string());
    EXPECT_TRUE(event.at("elapsedMillis").is_number_integer());
  }
  EXPECT_EQ(names.front(), "preparing");
  EXPECT_EQ(events[1].at("type"), "listening");
  EXPECT_EQ(events[1].at("locale"), "en-US");
  const auto measured = std::count_if(events.begin(), events.end(), [](const auto& e) {
    return e.at("type") == "level" && e.contains("level") && e.at("level").template get<double>() > 0.3;
  });
  EXPECT_GT(measured, 5) << "the speech shows in the levels";
  const auto finishing = std::find(names.begin(), names.end(), "finishing");
  ASSERT_NE(finishing, names.end());
  EXPECT_LT(std::find(names.begin(), names.end(), "transcript"), finishing) << "words arrived while listening";
  EXPECT_EQ(names.back(), "complete");
  EXPECT_EQ(std::count(names.begin(), names.end(), "finishing"), 1);

  // The last transcript is the whole text, and the final event carries it.
  std::string last_transcript;
  for (const auto& event : events) {
    if (event.at("type") == "transcript") last_transcript = event.at("text");
  }
  EXPECT_EQ(events.back().at("text"), last_transcript);
  EXPECT_NE(last_transcript.find("world"), std::string::npos) << last_transcript;
  EXPECT_NE(last_transcript.find("three"), std::string::npos) << last_transcript;
}

// Speech that ends right before "stop", as when the user stops while saying
// the last word: everything captured up to the stop reaches the recogniser.
TEST_F(DictationProgram, TheLastWordBeforeStopIsInTheFinalText) {
  Speech speech = speak("the children are playing in the garden", directory_.file("speech.wav"), kCaptureRate, 7);
  ASSERT_FALSE(speech.samples.empty()) << speech.problem;
  // The speech ends where the voice ends, not with espeak-ng's own pause.
  while (!speech.samples.empty() && std::abs(speech.samples.back()) < 64) speech.samples.pop_back();
  std::vector<std::int16_t> capture = silence(0.5, kCaptureRate, 8);
  capture.insert(capture.end(), speech.samples.begin(), speech.samples.end());
  set_capture(capture);
  ChildProcess child = run();
  ASSERT_TRUE(child.started());

  const auto capture_length = std::chrono::milliseconds(static_cast<std::int64_t>(capture.size() * 1000 / kCaptureRate));
  const auto last = stop_after_listening(child, capture_length + 40ms);
  ASSERT_TRUE(last) << "the program ended without a final event";
  ASSERT_EQ(last->at("type"), "complete") << last->dump();
  const std::string text = last->at("text");
  EXPECT_NE(text.find("garden"), std::string::npos) << text;
  expect_clean_exit(child);
}

TEST_F(DictationProgram, ALineOtherThanStopEndsTheProgramAtOnceWithoutAFinalEvent) {
  set_capture(std::vector<std::int16_t>(48000, 0));
  struct Case {
    const char* name;
    const char* input;  // null: close standard input
    bool after_listening;
  };
  const Case cases[] = {
      {"end of input at once", nullptr, false},
      {"empty line at once", "\n", false},
      {"capitalised stop", "Stop\n", false},
      {"empty line while listening", "\n", true},
      {"end of input while listening", nullptr, true},
      {"stop with a blank while listening", "stop \n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child = run();
    if (c.after_listening) {
      ASSERT_TRUE(read_until(child, "listening"));
    }
    const auto events_before = child.events().size();
    if (c.input != nullptr) {
      child.write_input(c.input);
    } else {
      child.close_input();
    }
    expect_clean_exit(child);
    for (std::size_t i = events_before; i < child.events().size(); ++i) {
      const auto type = child.events()[i].at("type");
      EXPECT_TRUE(type == "level" || type == "preparing" || type == "listening" || type == "transcript")
          << "no further event after the line, got " << type;
    }
    const auto names = types(child);
    for (const char* final_type : {"finishing", "complete", "error"}) {
      EXPECT_EQ(std::count(names.begin(), names.end(), final_type), 0) << final_type;
    }
  }
}

TEST_F(DictationProgram, AnotherLanguageThanEnglishIsUnavailable) {
  set_capture(std::vector<std::int16_t>(48000, 0));
  ChildProcess child = run("fr_FR.UTF-8");
  auto error = read_until(child, "error");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->at("message"), std::string(messages::kLanguageUnavailable));
  expect_clean_exit(child);
  EXPECT_EQ(types(child), (std::vector<std::string>{"preparing", "error"}));
}

TEST_F(DictationProgram, WithoutACaptureDeviceTheMicrophoneIsUnavailable) {
  write_text(directory_.file("no-device.conf"), "pcm.!default {\n  type hw\n  card 99\n}\n");
  ChildProcess child = run("en_US.UTF-8", "no-device.conf");
  auto error = read_until(child, "error");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->at("message"), std::string(messages::kMicrophoneUnavailable));
  expect_clean_exit(child);
}

}  // namespace
}  // namespace vesk_dictation::live
