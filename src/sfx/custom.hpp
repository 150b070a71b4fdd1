#pragma once
// The user's own sound clips: imported into the custom folder under generated ids, measured
// with ffprobe, and removed again.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

inline constexpr std::string_view kCustomCategory = "Custom";
// The file in the custom folder that imports and removals of every process lock while they
// change the catalogue (a leading "." keeps it from ever being a clip's name).
inline constexpr std::string_view kCustomLockFile = ".manifest.lock";

// The accepted extension of a path's final component, lower-cased ("wav", "mp3", "m4a", "aac",
// "ogg", "flac", "aif", "aiff"); nothing for any other or for none.
std::optional<std::string> audio_extension(std::string_view path);
// The text before the last "." of the final component ("sound" when it is not valid UTF-8).
std::string clip_stem(std::string_view path);
// ASCII letters and digits of the lower-cased stem, each other run one "-", no "-" at either
// end before the cut at 60 characters; "sound" when nothing is left.
std::string clip_slug(std::string_view stem);
// The stem with "-" and "_" as blanks, trimmed; "Sound" when nothing is left.
std::string clip_display_name(std::string_view stem);

// What ffprobe tells of a file: whether it could be run at all, whether the file holds an audio
// stream, and its duration in seconds rounded to hundredths (0 when it cannot be had).
struct AudioProbe {
  bool ran = false;
  bool audio = false;
  double seconds = 0;
};
AudioProbe probe_audio(const std::filesystem::path& file);

// Copies every usable path into the custom folder and adds it to the custom catalogue, which
// is written once at the end. A source must be a regular file with a size outside the kernel's
// own file systems; a copy that ffprobe reads as no audio is taken out again (without ffprobe
// every copy stays, with 0 seconds). A failure takes back every file the call made, leaving
// the folder and catalogue as they were. Imports and removals that overlap are serialised, in
// one process and across processes; a clip file of a name takes that name whatever its
// extension, so an import never gives a clip the id of another.
// The number of clips added, or the sentence for the user.
std::expected<uint64_t, std::string> add_custom_clips(const std::filesystem::path& data_dir,
                                                      const std::vector<std::string>& paths);

// Takes the first clip with `id` out of the custom catalogue and deletes its file.
std::expected<void, std::string> remove_custom_clip(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace zt
