// The driver: load, budgets, the static pass over the templates, then style by style and case by case
// the tracked render, the lint, the drawing, the frame checks and the preview.
#include "check/check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/parallel.h"
#include "care/care.h"
#include "check/context.h"
#include "check/frame_checks.h"
#include "check/lint.h"
#include "check/situations.h"
#include "check/tracked.h"
#include "engine/frame_pipeline.h"
#include "faces/package.h"
#include "htmldraw/encode/jpeg.h"
#include "render/page_too_big.h"

namespace kirova::check {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr unsigned TEMPLATE_DEPTH = 8;
const std::string FACE_TOML = "face.toml";
const std::string NOWHERE;

// The rule a load error carries (the package rules), else "manifest".
std::string_view load_rule(const base::Error& error) {
  if (error.tag() == faces::rule_files) return rule::FILES;
  if (error.tag() == faces::rule_size) return rule::SIZE;
  return rule::MANIFEST;
}

// Bytes of every ".html" file in the folder and its subfolders down to 8 levels below; links aren't followed.
std::uint64_t template_bytes(const fs::path& folder, unsigned depth) {
  std::uint64_t total = 0;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    std::error_code status_error;
    const fs::file_status status = it->symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) {
      if (depth < TEMPLATE_DEPTH) total += template_bytes(it->path(), depth + 1);
    } else if (fs::is_regular_file(status) && it->path().extension() == ".html") {
      std::error_code size_error;
      const auto size = fs::file_size(it->path(), size_error);
      if (!size_error) total += size;
    }
  }
  return total;
}

// The values an option is drawn with besides its default.
std::vector<std::string> variant_values(const faces::OptionInfo& option) {
  std::vector<std::string> values;
  switch (option.kind) {
    case faces::OptionKind::choice:
      for (const auto& choice : option.choices) values.push_back(choice.id);
      break;
    case faces::OptionKind::toggle:
      values = {"true", "false"};
      break;
    case faces::OptionKind::colour:
      values = {"#ff375f", "#0a84ff"};
      break;
    case faces::OptionKind::text:
      values = {"", "A title long enough to need an ellipsis somewhere on the screen"};
      break;
  }
  std::erase(values, option.default_value);
  if (option.kind == faces::OptionKind::colour && values.size() > 1) values.resize(1);
  return values;
}

bool applies_to(const faces::OptionInfo& option, const std::string& style_id) {
  return option.styles.empty() ||
         std::find(option.styles.begin(), option.styles.end(), style_id) != option.styles.end();
}

struct Style {
  std::string id;
  std::string template_name;
};

// What stays the same for every case of one check; read by every drawing thread at once.
struct CheckState {
  const faces::LoadedFace& face;
  bool with_previews;
  const Clock& clock;
  const DrawLimits& limits;
  std::vector<std::string> font_names;
  std::optional<FontCoverage> coverage;
  CssMemo* css_memo;
};

// `stop`: the case took too long and the check ends with it; `out_of_time`: the check had run too long to
// start the case.
enum class CaseEnd { next, stop, out_of_time };

// What one case found, kept apart until the cases before it are merged: the check's findings, reads and
// records come out as one case after the other would make them.
struct CaseResult {
  Findings findings;
  std::set<std::string> reads;
  std::optional<CaseRecord> record;
  CaseEnd end = CaseEnd::next;
};

CaseResult draw_case(const CheckState& check, const render::Canvas& canvas, const Clock& clock,
                     const Style& style, const Case& drawn) {
  CaseResult result;
  Findings& findings = result.findings;
  const std::string at =
      drawn.option ? fmt::format("{} \u00b7 {}={}", style.id, drawn.option->first, drawn.option->second)
                   : fmt::format("{} \u00b7 {}", style.id, drawn.situation);
  faces::OptionValues values;
  if (drawn.option) values.emplace(drawn.option->first, drawn.option->second);
  auto options = check.face.info.check_options(values);
  if (!options) {
    findings.add(Level::Error, rule::MANIFEST, options.error().to_string(), FACE_TOML);
    return result;
  }

  json context = situation_context(drawn.situation);
  context["face"] = check.face.info.id;
  context["style"] = style.id;
  json option_values = json::object();
  for (const auto& [id, value] : *options) option_values[id] = value;
  context["options"] = std::move(option_values);

  auto reads = std::make_shared<ReadSet>();
  const auto start = clock();
  // The drawing stops itself at the error's limit, so a page that takes too long doesn't hold the check.
  const std::chrono::duration<double, std::milli> draw_limit(check.limits.error_ms);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::milliseconds>(draw_limit);
  auto page = canvas.render_page(style.template_name, Tracked::wrap(context, reads));
  result.reads = reads->take();
  if (!page) {
    const bool too_big = page.error().tag() == render::PageTooBig::TAG;
    findings.add(Level::Error, too_big ? rule::SIZE : rule::TEMPLATE, page.error().to_string(), at);
    return result;
  }
  if (page->size() > MAX_PAGE_BYTES) {
    findings.add(
        Level::Error, rule::SIZE,
        fmt::format("the page is {} KB; the most is {} KB", page->size() / 1024, MAX_PAGE_BYTES / 1024), at);
    return result;
  }
  for (LintItem& item : lint_page(*page, check.face.folder, check.font_names, check.css_memo)) {
    findings.add(item.level, item.rule, std::move(item.message), at);
  }
  auto prepared = canvas.layout(*page, {});
  // What the renderer kept of the page's CSS without drawing it, recorded as it styled this very page.
  htmldraw::css::UndrawnRecord undrawn;
  auto frame = prepared ? canvas.draw(*prepared, care::CareFrame{}, deadline, &undrawn)
                        : base::Result<htmldraw::paint::Picture>(std::unexpected(prepared.error()));
  for (LintItem& item : undrawn_items(undrawn))
    findings.add(item.level, item.rule, std::move(item.message), at);
  const double ms = std::chrono::duration<double, std::milli>(clock() - start).count();
  if (!frame && ms <= check.limits.error_ms) {
    findings.add(Level::Error, rule::RENDER, frame.error().to_string(), at);
    return result;
  }
  if (ms > check.limits.error_ms) {
    findings.add(
        Level::Error, rule::SLOW,
        fmt::format("took {:.0f} ms to draw; a cast gives up on a frame after {:.0f} ms, and it should take "
                    "under {:.0f} ms",
                    ms, check.limits.error_ms, check.limits.warning_ms),
        at);
    result.end = CaseEnd::stop;
    return result;
  }
  if (ms > check.limits.warning_ms) {
    findings.add(Level::Warning, rule::SLOW,
                 fmt::format("took {:.0f} ms to draw; keep it under {:.0f} ms", ms, check.limits.warning_ms),
                 at);
  }

  const CaseView view{canvas,
                      *page,
                      *prepared,
                      *frame,
                      context,
                      result.reads,
                      style.template_name,
                      drawn.situation,
                      drawn.option.has_value(),
                      at,
                      std::chrono::duration_cast<std::chrono::milliseconds>(draw_limit)};
  check_frame(view, check.coverage, canvas.shared->families, findings);

  CaseRecord record{style.id, drawn.option, std::nullopt, drawn.situation, ms};
  if (check.with_previews && !drawn.option) {
    auto jpeg = htmldraw::encode::encode_jpeg(frame->rgba, frame->width, frame->height, PREVIEW_QUALITY);
    if (jpeg) record.jpeg = std::move(*jpeg);
  }
  result.record = std::move(record);
  return result;
}

// Every style's cases in the order they are drawn: the situations, then each option's values.
std::vector<std::pair<const Style*, Case>> cases_of(const std::vector<Style>& styles,
                                                    const faces::LoadedFace& face) {
  std::vector<std::pair<const Style*, Case>> cases;
  for (const Style& style : styles) {
    for (std::string_view situation : SITUATIONS) cases.push_back({&style, {situation, std::nullopt}});
    for (const faces::OptionInfo& option : face.info.options) {
      if (!applies_to(option, style.id)) continue;
      for (std::string& value : variant_values(option)) {
        cases.push_back({&style, {SITUATIONS[0], std::pair{option.id, std::move(value)}}});
      }
    }
  }
  return cases;
}

// The cases drawn on up to `threads` threads, each worker with its own copy of the canvas (the copies
// share the templates, fonts and caches). A case that ends the check leaves the later ones undrawn, or
// unread when they were drawn beside it; the results up to it are in case order.
std::vector<CaseResult> draw_cases(const CheckState& check, const render::Canvas& canvas,
                                   const std::vector<std::pair<const Style*, Case>>& cases,
                                   unsigned threads) {
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), cases.size()));
  const std::vector<render::Canvas> canvases(std::max(threads, 1u), canvas);
  // Each case reads a clock of its own, so what it reads doesn't depend on the cases drawn beside it.
  std::vector<Clock> clocks;
  for (std::size_t index = 0; index < cases.size(); ++index) clocks.push_back(check.clock);
  std::vector<std::optional<CaseResult>> results(cases.size());
  std::atomic<std::size_t> first_stop = cases.size();
  // The check's own time is the machine's: the cases' clocks are theirs alone.
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::duration<double, std::milli> check_limit(check.limits.error_ms);
  const auto out_of_time = [&] { return std::chrono::steady_clock::now() - started > check_limit; };
  base::for_each_parallel(cases.size(), threads, [&](std::size_t index, unsigned worker) {
    if (index > first_stop.load()) return;
    CaseResult result;
    if (out_of_time()) {
      result.end = CaseEnd::out_of_time;
    } else {
      result = draw_case(check, canvases[worker], clocks[index], *cases[index].first, cases[index].second);
    }
    if (result.end != CaseEnd::next) {
      std::size_t stop = first_stop.load();
      while (index < stop && !first_stop.compare_exchange_weak(stop, index)) {
      }
    }
    results[index] = std::move(result);
  });
  std::vector<CaseResult> done;
  for (std::size_t index = 0; index < cases.size() && index <= first_stop.load(); ++index) {
    done.push_back(std::move(*results[index]));
  }
  return done;
}

}  // namespace

std::vector<std::string> font_families_lower(const std::vector<std::string>& families) {
  std::vector<std::string> lower;
  for (std::string family : families) {
    for (char& c : family) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    lower.push_back(std::move(family));
  }
  return lower;
}

std::vector<CaseRecord> run(const faces::FaceFolders& folders, const std::string& face_id, bool with_previews,
                            Findings& findings, const Clock& clock, const DrawLimits& limits,
                            unsigned threads) {
  auto whole = faces::resolve(folders, faces::FaceSelection{.face_id = face_id});
  if (!whole) {
    findings.add(Level::Error, load_rule(whole.error()), whole.error().to_string(), FACE_TOML);
    return {};
  }
  std::vector<Style> styles;
  std::optional<faces::LoadedFace> face;
  if (const std::size_t count = whole->face.info.styles.size(); count > MAX_CHECKED_STYLES) {
    findings.add(
        Level::Error, rule::SIZE,
        fmt::format("face.toml has {} styles; a face may have at most {}", count, MAX_CHECKED_STYLES),
        FACE_TOML);
    return {};
  }
  for (const faces::StyleInfo& style : whole->face.info.styles) {
    auto selected = faces::resolve(folders, faces::FaceSelection{.face_id = face_id, .style_id = style.id});
    if (!selected) {
      findings.add(Level::Error, load_rule(selected.error()), selected.error().to_string(), FACE_TOML);
      continue;
    }
    styles.push_back({style.id, selected->template_path()});
    face = std::move(selected->face);
  }
  if (!face) return {};

  if (const std::uint64_t bytes = template_bytes(face->folder, 0); bytes > MAX_TEMPLATE_BYTES) {
    findings.add(Level::Error, rule::SIZE,
                 fmt::format("the face's templates are {} KB together; the most is {} KB", bytes / 1024,
                             MAX_TEMPLATE_BYTES / 1024),
                 NOWHERE);
    return {};
  }
  auto canvas = engine::make_canvas(folders.faces_dir, *face, CHECK_WIDTH, CHECK_HEIGHT);
  if (!canvas) {
    findings.add(Level::Error, rule::TEMPLATE, canvas.error().to_string(), NOWHERE);
    return {};
  }
  canvas->set_fuel(CHECK_FUEL);

  CssMemo css_memo;
  const CheckState check{*face,
                         with_previews,
                         clock,
                         limits,
                         font_families_lower(canvas->shared->families),
                         font_coverage(*canvas),
                         &css_memo};
  std::set<std::string> template_names;
  for (const Style& style : styles) template_names.insert(style.template_name);
  std::set<std::string> option_ids;
  for (const faces::OptionInfo& option : face->info.options) option_ids.insert(option.id);

  const json& properties = context_schema()["properties"];
  for (const auto& [name, paths] : canvas->template_variables()) {
    if (!template_names.contains(name)) continue;
    for (const std::string& path : paths) {
      if (properties.contains(path.substr(0, path.find_first_of(".[")))) {
        report_unknown_reads(path, option_ids, name, findings);
      }
    }
  }

  std::set<std::string> reads;
  std::vector<CaseRecord> records;
  const auto cases = cases_of(styles, *face);
  if (cases.size() > MAX_CHECK_CASES) {
    findings.add(Level::Error, rule::SIZE,
                 fmt::format("checking the face takes {} drawings (five situations for each style, and each "
                             "option value); the most is {}: use fewer styles, options or choices",
                             cases.size(), MAX_CHECK_CASES),
                 FACE_TOML);
    return {};
  }
  std::size_t drawn = 0;
  for (CaseResult& result : draw_cases(check, *canvas, cases, threads)) {
    if (result.end == CaseEnd::out_of_time) {
      findings.add(
          Level::Warning, rule::SLOW,
          fmt::format("the check stopped after {} of {} drawings: a check may take {:.0f} ms, so the "
                      "rest weren't drawn; make the face quicker to draw",
                      drawn, cases.size(), limits.error_ms),
          NOWHERE);
      return records;
    }
    ++drawn;
    findings.add_all(result.findings);
    reads.merge(result.reads);
    if (result.end == CaseEnd::stop) return records;
    if (result.record) records.push_back(std::move(*result.record));
  }

  for (const std::string& path : reads) report_unknown_reads(path, option_ids, NOWHERE, findings);
  for (std::string_view key : faces::data_sources) {
    const std::string exact = fmt::format("data.{}", key), below = exact + ".";
    const bool read = std::any_of(reads.begin(), reads.end(), [&](const std::string& path) {
      return path == exact || path.starts_with(below);
    });
    const auto& listed = face->info.data;
    if (read && std::find(listed.begin(), listed.end(), key) == listed.end()) {
      findings.add(
          Level::Warning, rule::DATA_LIST,
          fmt::format("reads data.{0}, but face.toml's data list leaves out \"{0}\", so Settings won't offer "
                      "it for this face: add data = [\"{0}\", …] above [[styles]]",
                      key),
          FACE_TOML);
    }
  }
  return records;
}

Report check_loaded(const faces::FaceFolders& folders, const std::string& face_id, bool with_previews,
                    const DrawLimits& limits) {
  Findings findings;
  std::vector<CaseRecord> cases =
      run(folders, face_id, with_previews, findings, std::chrono::steady_clock::now, limits);
  return Report{face_id, findings.list(), std::move(cases)};
}

Report check_face(const faces::FaceFolders& folders, const std::string& face_id, bool with_previews,
                  const DrawLimits& limits) {
  if (faces::check_id("face", face_id) && faces::folder_has(folders.faces_dir, face_id)) {
    Findings findings;
    findings.add(
        Level::Error, rule::MANIFEST,
        fmt::format("face \"{0}\": the app has its own \"{0}\", so a face of yours can't be called that; "
                    "rename its folder",
                    face_id),
        NOWHERE);
    return Report{face_id, findings.list(), {}};
  }
  return check_loaded(folders, face_id, with_previews, limits);
}

}  // namespace kirova::check
