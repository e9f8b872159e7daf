// The widgets of a list kept by their item's id from one refresh to the next, so that hover, focus and a
// running animation survive a change of the model: only new items get a widget, gone ones lose theirs.
#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

namespace kirova::app::ui {

// Deletes each widget of `held` whose key `kept` no longer has, taken off screen first (so a field being
// typed in is committed), and keeps `kept`: how every list of the windows follows its model by id.
template <class Key, class Widget>
void keep_only(std::map<Key, Widget*>& held, std::map<Key, Widget*> kept) {
  for (auto& [key, widget] : held) {
    if (kept.contains(key)) continue;
    widget->hide();
    delete widget;
  }
  held = std::move(kept);
}

template <class Row>
class KeptRows {
 public:
  // The rows go into `layout` from its item `first` on (what comes before them stays in place); set once,
  // before the first refresh.
  void place_in(QBoxLayout* layout, int first = 0) {
    layout_ = layout;
    first_ = first;
  }

  Row* find(const std::string& id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

  // One refresh calls this for each listed item in order: the item's row (made by `make` when it has none
  // yet) is put at `index` and shown.
  Row* keep(const std::string& id, int index, const std::function<Row*()>& make,
            Qt::Alignment alignment = {}) {
    Row* row = find(id);
    if (row == nullptr) row = make();
    const int at = first_ + index;
    if (layout_->indexOf(row) != at) {
      layout_->removeWidget(row);
      layout_->insertWidget(at, row, 0, alignment);
    }
    row->setVisible(true);
    kept_[id] = row;
    return row;
  }

  // Ends the refresh: the rows of items no longer listed are deleted.
  void drop_unkept() {
    keep_only(by_id_, std::move(kept_));
    kept_.clear();
  }

 private:
  QBoxLayout* layout_ = nullptr;
  int first_ = 0;
  std::map<std::string, Row*> by_id_;
  std::map<std::string, Row*> kept_;
};

}  // namespace kirova::app::ui
