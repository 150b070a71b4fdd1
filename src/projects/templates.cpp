/*
 * Holds the app's built-in templates and makes projects from them. kEntries names each template
 * and its files, and build_table looks every file up among the embedded templates during static
 * initialisation. kTable keeps the result for the program's life, and BUILTIN_TEMPLATES exposes
 * it. project_from_template asks the store for a new project, copies the template's files into its
 * folder, adds the project's own three.js copy when a file imports it, and deletes the project
 * again if copying fails.
 */
#include "projects/templates.hpp"

#include <system_error>

#include "projects/libraries.hpp"
#include "util/embedded.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// One template as written in kEntries. id names its folder among the embedded templates, and each
// entry of files is a path relative to that folder, looked up as id/path.
struct Entry {
  std::string_view id, title;
  double duration;
  std::string_view description;
  std::vector<std::string_view> files;
};

// Each template is the folder templates/<id> with exactly these files.
const Entry kEntries[] = {
    {"demodex", "Face mites", 52.85,
     "An illustrated science explainer with a narrated voice, word by word captions and scene changes on "
     "every sentence.",
     {"index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/plus-jakarta-sans.woff2",
      "assets/fonts/lora-italic.woff2"}},
    {"outspend", "Outspend your competitors", 121.6,
     "A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost curve drawn on "
     "every sentence, and word by word captions.",
     {"index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/inter.woff2",
      "assets/fonts/instrument-serif.woff2"}},
    {"hundred-users", "Find 100 users", 13.0,
     "A counter fills a crowd of 100 people, then a slot machine spins through the social networks and lands "
     "on Reddit.",
     {"index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"}},
    {"app-stores", "App store launch", 5.667,
     "A 3D iPhone turns once while App Store and Google Play cards pop in at its sides.",
     {"index.html", "style.css", "motion.js", "assets/fonts/inter.woff2"}},
    {"three-paths", "Three paths", 12.5,
     "A diagram that goes from idea to build to launch, then splits into three paths, with the camera gliding "
     "over it.",
     {"index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"}},
    {"space-pullback", "Space pullback", 5.333,
     "The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and shooting stars.",
     {"index.html", "style.css", "stickman.js", "motion.js", "assets/swoosh.wav", "assets/fonts/inter.woff2"}},
    {"jury-trial", "Jury of Claudes", 2.933,
     "A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by word captions.",
     {"index.html", "style.css", "motion.js", "assets/fonts/inter.woff2", "assets/fonts/lora-italic.woff2"}},
    {"world-idea", "World idea", 6.5,
     "A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app.",
     {"index.html", "style.css", "phone-screen.js", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"}},
    {"every-rep", "Every rep adds up", 15.0,
     "A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand card, with its "
     "soundtrack.",
     {"index.html", "style.css", "scene.js", "motion.js", "assets/fonts/instrument-serif-italic.woff2",
      "assets/fonts/montserrat.woff2", "assets/soundtrack.m4a"}},
};

// Entries are processed in kEntries order: the file index.html of demodex is looked up as
// "demodex/index.html". The result keeps that order, so find_template and templates_list_json see
// the templates in it.
std::vector<BuiltinTemplate> build_table() {
  std::vector<BuiltinTemplate> out;
  const auto embedded = embedded_templates();
  for (const Entry& e : kEntries) {
    BuiltinTemplate t{.id = e.id, .title = e.title, .description = e.description, .files = {}, .duration = e.duration};
    for (std::string_view path : e.files) {
      // A file missing from the build leaves an empty view (data() null), which the template
      // tests report; the program itself cannot do better than copy what it carries.
      const auto bytes = find_embedded(embedded, std::string(e.id) + "/" + std::string(path));
      t.files.push_back({path, bytes.value_or(std::string_view())});
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Built once during static initialisation. BUILTIN_TEMPLATES is defined below it in this file, so
// the span sees the finished vector. Ids, titles and descriptions are views into the string
// literals of kEntries.
const std::vector<BuiltinTemplate> kTable = build_table();

// Each file is written at dir / path after its parent folders are made, so
// assets/fonts/inter.woff2 creates assets/fonts first. The first failure stops the copy and is
// returned, and files already written stay in place. The three.js check runs only after every file
// is written and returns at the first file that imports it, so the libraries are added at most
// once; a file left empty by a missing embed never matches.
std::expected<void, std::string> write_template_files(const std::filesystem::path& dir,
                                                      const BuiltinTemplate& tpl) {
  for (const auto& file : tpl.files) {
    const auto target = dir / std::filesystem::path(file.path);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(error_text(ec));
    if (auto w = write_file_atomic(target, file.content); !w) return w;
  }
  // A 3D template imports three.js from inside the project, so that it renders offline.
  for (const auto& file : tpl.files)
    if (imports_project_three(file.content)) return add_project_libraries(dir);
  return {};
}

}  // namespace

const std::span<const BuiltinTemplate> BUILTIN_TEMPLATES{kTable};

// A linear scan over the nine templates, giving nullptr for an unknown id. The pointer points into
// kTable and stays valid for the program's life.
const BuiltinTemplate* find_template(std::string_view id) {
  for (const auto& t : BUILTIN_TEMPLATES)
    if (t.id == id) return &t;
  return nullptr;
}

// Only id, title, description and duration go into each item, not the files, in table order.
ojson templates_list_json() {
  ojson list = ojson::array();
  for (const auto& t : BUILTIN_TEMPLATES) {
    ojson item = ojson::object();
    item["id"] = t.id;
    item["title"] = t.title;
    item["description"] = t.description;
    item["duration"] = t.duration;
    list.push_back(std::move(item));
  }
  return list;
}

// The project takes the template's title and is made by create_project with the store's own files
// first; the template's files then go into the same folder. The meta returned is the one
// create_project gave, so copying the files leaves updatedAt as it was. If project_dir fails, the
// error is returned without deleting the project.
std::expected<ProjectMeta, std::string> project_from_template(ProjectStore& store, const BuiltinTemplate& tpl,
                                                              const std::string& agent) {
  auto meta = store.create_project(std::string(tpl.title), agent);
  if (!meta) return meta;
  auto dir = store.project_dir(meta->id);
  if (!dir) return std::unexpected(dir.error());
  if (auto w = write_template_files(*dir, tpl); !w) {
    // The project would show up half-copied in the list; its removal's own failure adds nothing.
    (void)store.delete_project(meta->id);
    return std::unexpected("Could not create the project: " + w.error());
  }
  return meta;
}

}  // namespace zt
