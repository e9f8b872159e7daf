// Records across the core interface, field by field under the same names, in both directions; what the
// application does not use is dropped on the way in.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "core/generated.h"
#include "models/agents/agents.h"
#include "models/engine.h"
#include "models/locale/locale_format.h"

namespace kirova::app::adapters {

QHash<QString, QString> to_core(const std::map<std::string, std::string>& map);
QList<QString> to_core(const std::vector<std::string>& texts);
std::vector<std::string> to_app(const QList<QString>& texts);

models::TV to_app(const core::Tv& tv);
models::FaceOption to_app(const core::OptionInfo& option);
models::Face to_app(const core::FaceInfo& face);
core::FaceSelection to_core(const models::Showing& showing);
core::SessionFilter to_core(const models::SessionFilter& filter);
core::DateTimeFormat to_core(const models::LocaleFormat& format);
models::CastSnapshot to_app(const core::CastStatus& status);

// The host's identity goes as the core's alias; a port outside 0 to 65535 is left out.
core::RemoteHost to_core(const models::RemoteHost& host);
models::HostStatus to_app(const core::HostStatus& status);
models::HostCheck to_app(const core::HostCheck& check);

template <class App, class Core>
std::vector<App> to_app_list(const QList<Core>& list) {
  std::vector<App> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& item : list) out.push_back(to_app(item));
  return out;
}

// Whole milliseconds toward zero, clamped to what an unsigned 32-bit count holds.
quint32 timeout_ms(models::Duration timeout);

}  // namespace kirova::app::adapters
