// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVWireBodiesWidget.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_set>

#include "ZVWireWidget.h"

namespace {

std::shared_ptr<ZVWireWidget> asCable(const std::shared_ptr<ZVWidget>& w) {
    // Exactly the cable class: a subclass takes no part in the ordering.
    if (!w) return nullptr;
    const ZVWidget& widget = *w;
    if (typeid(widget) != typeid(ZVWireWidget)) return nullptr;
    return std::static_pointer_cast<ZVWireWidget>(w);
}

}  // namespace

std::shared_ptr<ZVWireBodiesWidget> ZVWireBodiesWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                               WipRef wip) {
    auto w = std::make_shared<ZVWireBodiesWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVWireBodiesWidget::addSubWidget(const std::shared_ptr<ZVWidget>& child) {
    if (auto cable = asCable(child)) {
        wireBodies_.push_back(cable);
        dirty_ = true;
    }
    ZVWidget::addSubWidget(child);
}

void ZVWireBodiesWidget::removeSubWidget(const std::shared_ptr<ZVWidget>& child) {
    if (auto cable = asCable(child)) {
        wireBodies_.erase(std::remove(wireBodies_.begin(), wireBodies_.end(), cable), wireBodies_.end());
        // The order holds plain pointers: drop them with the cable. Either both of a cable's
        // entries go or neither, so every other cable keeps its first entry.
        size_t kept = 0;
        for (size_t k = 0; k < zOrdered_.size(); ++k) {
            if (zOrdered_[k] == cable.get()) continue;
            zOrdered_[kept] = zOrdered_[k];
            firstOfCable_[kept] = firstOfCable_[k];
            ++kept;
        }
        zOrdered_.resize(kept);
        firstOfCable_.resize(kept);
        dirty_ = true;
    }
    ZVWidget::removeSubWidget(child);
}

void ZVWireBodiesWidget::refreshBeforeRender(uint64_t i) {
    ZVWidget::refreshBeforeRender(i);
    // Each cable's shape depends on the others: after a change of the set every cable is rebuilt.
    for (auto& cable : wireBodies_) {
        if (dirty_) cable->update();
        cable->refreshBeforeRender(i);
    }
    if (dirty_) {
        buildOrder();
        dirty_ = false;
    }
}

void ZVWireBodiesWidget::buildOrder() {
    std::vector<ZVWireWidget*> a, b;
    a.reserve(wireBodies_.size()), b.reserve(wireBodies_.size());
    for (auto& cable : wireBodies_) a.push_back(cable.get()), b.push_back(cable.get());
    std::stable_sort(a.begin(), a.end(), [](ZVWireWidget* l, ZVWireWidget* r) { return l->zFrom() < r->zFrom(); });
    std::stable_sort(b.begin(), b.end(), [](ZVWireWidget* l, ZVWireWidget* r) { return l->zTo() < r->zTo(); });
    zOrdered_.clear();
    zOrdered_.reserve(a.size() * 2);
    size_t ia = 0, ib = 0;
    while (ia < a.size() && ib < b.size()) {
        // At equal depths the end entry comes first.
        if (a[ia]->zFrom() < b[ib]->zTo())
            zOrdered_.push_back(a[ia++]);
        else
            zOrdered_.push_back(b[ib++]);
    }
    while (ia < a.size()) zOrdered_.push_back(a[ia++]);
    while (ib < b.size()) zOrdered_.push_back(b[ib++]);
    firstOfCable_.assign(zOrdered_.size(), false);
    std::unordered_set<const ZVWireWidget*> seen;
    seen.reserve(wireBodies_.size());
    for (size_t k = 0; k < zOrdered_.size(); ++k) firstOfCable_[k] = seen.insert(zOrdered_[k]).second;
}

void ZVWireBodiesWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    ZVWidget::render(i, encoder, viewFrame);
    if (isHidden()) return;
    for (size_t k = 0; k < zOrdered_.size(); ++k) zOrdered_[k]->renderPartially(i, encoder, viewFrame, firstOfCable_[k]);
}
