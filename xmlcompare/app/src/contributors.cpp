// contributors.cpp - building, normalising and validating the contributor
// list.

#include "xmlc/contributors.h"

#include <algorithm>

#include "xmlc/message.h"
#include "xmlc/settings.h"
#include "xmlc/strings.h"

CContributorArray& CContributorArray::operator=(const CContributorArray& o) {
  if (this == &o) return *this;
  items_.clear();
  for (const auto& c : o.items_) items_.push_back(std::make_unique<CContributor>(*c));
  base_ = o.base_;
  to_ = o.to_;
  next_path_ = o.next_path_;
  next_name_ = o.next_name_;
  return *this;
}

int CContributorArray::append_copy(const CContributor& c) {
  items_.push_back(std::make_unique<CContributor>(c));
  if (!c.path.empty()) next_path_ = count();
  if (!c.name.empty()) next_name_ = count();
  return count() - 1;
}

int CContributorArray::append_path(const std::string& path) {
  auto c = std::make_unique<CContributor>();
  c->path = path;
  items_.push_back(std::move(c));
  next_path_ = count();
  return count() - 1;
}

int CContributorArray::append_dropped(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) append_path(p);
  return count();
}

void CContributorArray::set_base(const std::string& path) {
  if (base_ >= 0 && base_ < count())
    CMessage::fatal(xmlc_format(61216, at(base_).display_name().c_str()));
  base_ = append_path(path);
}

void CContributorArray::set_to(const std::string& path) {
  if (to_ >= 0 && to_ < count())
    CMessage::fatal(xmlc_format(61217, at(to_).display_name().c_str()));
  to_ = append_path(path);
}

// The n-th bare path goes to the n-th record without a path (likewise
// display names), appending empty records as needed.
CContributor& CContributorArray::next_for(int& index, bool by_name) {
  if (index < 0) index = 0;
  auto taken = [&](int i) { return !(by_name ? at(i).name : at(i).path).empty(); };
  while (index < count() && taken(index)) ++index;
  if (index >= count()) {
    items_.push_back(std::make_unique<CContributor>());
    index = count() - 1;
  }
  return at(index);
}

CContributor& CContributorArray::next_for_path() {
  return next_for(next_path_, false);
}
CContributor& CContributorArray::next_for_name() {
  return next_for(next_name_, true);
}

void CContributorArray::normalize() {
  CContributor* to = to_ >= 0 && to_ < count() ? items_[static_cast<size_t>(to_)].get() : nullptr;
  if (base_ > 0 && base_ < count())
    std::rotate(items_.begin(), items_.begin() + base_, items_.begin() + base_ + 1);
  if (to) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const std::unique_ptr<CContributor>& c) { return c.get() == to; });
    if (it != items_.end()) std::rotate(it, it + 1, items_.end());
  }
  for (int i = 0; i < count(); ++i) {
    at(i).id = i + 1;
    at(i).first = i == 0 ? 1 : 0;
  }
  base_ = -1;
  to_ = -1;
}

void CContributorArray::clear() {
  items_.clear();
  base_ = to_ = -1;
  next_path_ = next_name_ = 0;
}

int CContributorArray::validate(const CCmdOptions& options) {
  if (count() > kMaxContributors) {
    CMessage::warning_id(61207);
    return 0;
  }
  const int op = options.operation;
  if (op & XMLC_OP_VIEW) {
    normalize();
    return count() == 1 ? 1 : 0;
  }
  if (op & XMLC_OP_COMPARE) {
    normalize();
    return count() >= 2 ? 1 : 0;
  }
  if (op & XMLC_OP_MERGE) {
    normalize();
    if (count() >= 3) return 1;
    if (count() < 2) return 0;
    if (options.auto_merge_mode == 2 || options.auto_merge_mode == 3) return 1;
    CMessage::warning_id(61206);
    return 0;
  }
  normalize();
  return 0;
}

CContributor* CContributorArray::find(int id) const {
  for (const auto& c : items_)
    if (c->id == id) return c.get();
  return nullptr;
}

int CContributorArray::identical(int kind) const {
  if (kind != 0 && kind != 1) CMessage::internal_error("CContributorArray::identical");
  for (int i = 1; i < count(); ++i) {
    const int a = kind == 0 ? at(0).line_ending : at(0).encoding;
    const int b = kind == 0 ? at(i).line_ending : at(i).encoding;
    if (a != b) return 0;
  }
  return 1;
}
