// Messages: every user-facing text of the dictation process, exactly as the
// front end shows it. QJ Vesk is the product's display name.
#pragma once

#include <string_view>

namespace vesk_dictation::messages {

inline constexpr std::string_view kMicrophoneDenied =
    "Allow Microphone for QJ Vesk in System Settings \u2192 Privacy & Security.";
inline constexpr std::string_view kMicrophoneUnavailable =
    "The microphone is unavailable. End other recordings and try again.";
// Reported when the capture path fails to convert a buffer, through complete() on the main thread.
inline constexpr std::string_view kMicrophoneInterrupted =
    "Your microphone was interrupted. Review the words captured so far.";
// Replaces the engine's own error text when the engine ends with an error.
inline constexpr std::string_view kVoiceTypingStopped =
    "Voice typing stopped. Please review the words captured so far.";
// Shown when finishing fails or when the 8-second watchdog ends a stopped dictation.
inline constexpr std::string_view kReviewLastWords = "Please review the last words before sending.";
inline constexpr std::string_view kPreparingSpeechLanguage =
    "Preparing your computer\u2019s speech language\u2026";
inline constexpr std::string_view kCannotPrepareRecognition =
    "This computer cannot prepare on-device speech recognition. Please try again.";
inline constexpr std::string_view kCouldNotKeepUp =
    "Voice typing could not keep up. Please review the words captured so far.";
// Returned by LegacyDictation::create when no recognizer for the locale can work on the device.
inline constexpr std::string_view kLanguageUnavailable =
    "On-device voice typing is unavailable for this computer\u2019s language. Enable Dictation for that "
    "language in System Settings \u2192 Keyboard, or type your message.";
inline constexpr std::string_view kAllowSpeechRecognition =
    "Allow Speech Recognition for QJ Vesk in Settings to use voice typing.";
inline constexpr std::string_view kRecognitionNotReady =
    "On-device speech recognition is not ready. Check that your keyboard\u2019s dictation language is "
    "downloaded, then try again.";

}  // namespace vesk_dictation::messages
