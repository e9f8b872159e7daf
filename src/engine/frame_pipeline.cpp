// Opening a cast's face, the template context and face switches.
#include "engine/frame_pipeline.h"

#include <utility>

#include <fmt/format.h>

#include "sessions/agents.h"

namespace kirova::engine {

base::Result<render::Canvas> make_canvas(const std::filesystem::path& faces_dir,
                                         const faces::LoadedFace& face, std::uint32_t width,
                                         std::uint32_t height) {
  return render::Canvas::create(face.folder, faces_dir / "fonts", faces_dir / "kit", width, height,
                                face.info.from_user);
}

View build_view(sessions::Sessions& sessions, const faces::SelectedFace& selected, const DataMap& data,
                const render::HandedImages& images, std::uint32_t width, std::uint32_t height) {
  return build_view(sessions, selected, data, images, width, height, clock::now());
}

View build_view(sessions::Sessions& sessions, const faces::SelectedFace& selected, const DataMap& data,
                const render::HandedImages& images, std::uint32_t width, std::uint32_t height,
                const clock::ClockStrings& clock_strings) {
  View view;
  view.face = selected.face.info.id;
  view.style = selected.style;
  view.options = selected.options;
  view.data = data;
  for (const auto& [key, image] : images) view.images.emplace(key, "images/" + key);
  view.clock = clock_strings.clock;
  view.clock_period = clock_strings.clock_period;
  view.time = clock_strings.time;
  view.date = clock_strings.date;
  view.width = width;
  view.height = height;
  view.sessions = sessions.scan();
  view.count_sessions();
  for (const sessions::AgentAdapter* adapter : sessions::adapters())
    if (!sessions.filter().lets_through(adapter->id())) view.agents_off.emplace_back(adapter->name());
  return view;
}

base::Result<void> switch_face(OpenFace& face, const faces::FaceSelection& selection) {
  auto selected = KIROVA_TRY(faces::resolve(face.folders, selection));
  if (selected.face.folder != face.canvas.folder) {
    face.canvas =
        KIROVA_TRY(make_canvas(face.folders.faces_dir, selected.face, face.canvas.width, face.canvas.height));
  }
  face.selected = std::move(selected);
  return {};
}

base::Result<OpenedFace> open_face(const faces::FaceFolders& folders, const CastConfig& config,
                                   const EngineSettings& settings) {
  auto selected = KIROVA_TRY(faces::resolve(folders, config.face));
  auto filter = wanted_filter(config);
  auto canvas = KIROVA_TRY(make_canvas(folders.faces_dir, selected.face, settings.width, settings.height));
  auto sessions = KIROVA_TRY(settings.sessions_home
                                 ? sessions::Sessions::with_home(*settings.sessions_home, nullptr, filter)
                                 : sessions::Sessions::create(filter));
  auto care_config = KIROVA_TRY(care::parse_options(config.care));
  auto view = build_view(sessions, selected, {}, {}, canvas.width, canvas.height);
  auto care_frame = care::frame_care(care_config, {});
  RenderGate gate{.limit = settings.render_limit};
  auto drawn = render_frame(gate, canvas, selected.template_path(), view, care_frame, {}, nullptr);
  if (!drawn)
    return base::fail(std::move(drawn.error()).context(fmt::format("face \"{}\"", selected.face.info.id)));
  auto frame = std::move(drawn->frame);
  OpenFace face{
      .canvas = std::move(canvas),
      .folders = folders,
      .selected = std::move(selected),
      .applied = config.face,
      .sessions = std::move(sessions),
      .last_view = std::move(view),
      .last_draw_error = std::nullopt,
      .last_drawn_at = std::chrono::steady_clock::now(),
      .gate = std::move(gate),
      .last_page = std::move(drawn->page),
      .last_images = {},
      .last_care = care_frame,
  };
  SceneContents scene{
      .selection = config.face, .sessions = filter, .care = care_config, .data = {}, .images = {}};
  return OpenedFace{std::move(face), std::move(scene), std::move(frame)};
}

}  // namespace kirova::engine
