/*
  Builder of tailored weight tables: applies parsed rules to a base table.
  Each item gets the primary weights of its reset sequence (as tailored so
  far, contractions and implicit weights included) with the last weight
  raised by the primary steps since the reset; so "<" sorts an item right
  after its reset and the other shifts leave it equal at the primary level.
  A "[before 1]" reset lowers the reset's last weight by one and appends a
  further weight, kBeforeWeight plus the step count (plus 4096 with the
  expand method): above the weights of every character of the tables but
  the replacement weight, it sorts the item after every string that sorts
  below the reset and before the reset itself.

  Pages holding a tailored character are copied; the others stay shared with
  the base table.  Multi-character items and context pairs become
  contraction records, merged with those of the base table.  All memory of
  the result comes from the loader's process-lifetime allocator.
*/
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "ctype-uca.h"
#include "uca_rules.h"

namespace {

using Weights = std::vector<uint16>;

constexpr int kBeforeWeight = 0xE000;

void append_until_zero(Weights *out, const uint16 *w, size_t max) {
  for (size_t i = 0; i < max && w[i] != 0; i++) out->push_back(w[i]);
}

class Builder {
 public:
  explicit Builder(const ZQ_UCA_INFO *base) : base_(base), level_(&base->level[0]) {
    const ZQ_CONTRACTIONS &c = level_->contractions;
    contractions_.assign(c.item, c.item + c.nitems);
  }

  // Places one item; false on success, else the message in error.
  bool apply(const ZQ_COLL_RULE &rule, zq_coll_shift_method method, char *error, size_t error_size,
             const char *str_end, const char *name) {
    Weights w;
    expand(rule.base, &w);
    if (rule.before_level == 1 && !w.empty()) {
      w.back()--;
      w.push_back(static_cast<uint16>(kBeforeWeight + rule.diff[0] + (method == zq_shift_method_expand ? 4096 : 0)));
    } else {
      if (w.empty()) w.push_back(0);
      w.back() = static_cast<uint16>(w.back() + rule.diff[0]);
    }
    while (!w.empty() && w.back() == 0) w.pop_back();
    if (w.size() > ZQ_UCA_MAX_WEIGHT_SIZE) {
      zq_coll_rule_error(error, error_size, "Expansion is too long", rule.pos, str_end, name);
      return true;
    }
    if (rule.with_context) {
      const zq_wc_t pair[2] = {rule.curr[1], rule.curr[0]};
      put_contraction(pair, 2, true, w);
    } else if (zq_coll_seq_length(rule.curr) == 1) {
      singles_[rule.curr[0]] = w;
    } else {
      put_contraction(rule.curr, zq_coll_seq_length(rule.curr), false, w);
    }
    return false;
  }

  // The tailored table, or null when memory ran out.
  ZQ_UCA_INFO *finish(ZQ_CHARSET_LOADER *loader) const {
    const size_t npages = (level_->maxchar >> 8) + 1;
    auto *uca = static_cast<ZQ_UCA_INFO *>(loader->once_alloc(sizeof(ZQ_UCA_INFO)));
    auto *lengths = static_cast<uchar *>(loader->once_alloc(npages));
    auto *pages = static_cast<uint16 **>(loader->once_alloc(npages * sizeof(uint16 *)));
    if (uca == nullptr || lengths == nullptr || pages == nullptr) return nullptr;
    *uca = *base_;
    memcpy(lengths, level_->lengths, npages);
    memcpy(pages, level_->weights, npages * sizeof(uint16 *));
    for (auto it = singles_.begin(); it != singles_.end();) {
      const size_t page = it->first >> 8;
      auto page_end = singles_.lower_bound(static_cast<zq_wc_t>(page + 1) << 8);
      if (copy_page(loader, page, it, page_end, lengths, pages)) return nullptr;
      it = page_end;
    }
    ZQ_UCA_WEIGHT_LEVEL *level = &uca->level[0];
    level->lengths = lengths;
    level->weights = pages;
    return finish_contractions(loader, &level->contractions) ? nullptr : uca;
  }

 private:
  using Singles = std::map<zq_wc_t, Weights>;

  // Weights of one character as tailored so far.
  void char_weights(zq_wc_t wc, Weights *out) const {
    auto it = singles_.find(wc);
    if (it != singles_.end()) {
      out->insert(out->end(), it->second.begin(), it->second.end());
      return;
    }
    uint16 implicit[2];
    size_t len;
    const uint16 *w = zq_uca_char_weights(level_, wc, implicit, &len);
    append_until_zero(out, w, len);
  }

  const ZQ_CONTRACTION *find(const zq_wc_t *seq, size_t n, bool with_context) const {
    for (const ZQ_CONTRACTION &c : contractions_)
      if (c.with_context == with_context && zq_coll_seq_length(c.ch) == n && std::equal(seq, seq + n, c.ch)) return &c;
    return nullptr;
  }

  // Weights of a sequence: the longest contraction at each position, else
  // the character's own weights.
  void expand(const zq_wc_t *seq, Weights *out) const {
    const size_t n = zq_coll_seq_length(seq);
    for (size_t i = 0; i < n;) {
      size_t len = n - i;
      const ZQ_CONTRACTION *c = nullptr;
      for (; len >= 2 && (c = find(seq + i, len, false)) == nullptr; len--) {
      }
      if (c != nullptr) {
        append_until_zero(out, c->weight, ZQ_UCA_MAX_WEIGHT_SIZE);
        i += len;
      } else {
        char_weights(seq[i++], out);
      }
    }
  }

  void put_contraction(const zq_wc_t *seq, size_t n, bool with_context, const Weights &w) {
    ZQ_CONTRACTION c{};
    std::copy(seq, seq + n, c.ch);
    std::copy(w.begin(), w.end(), c.weight);
    c.with_context = with_context;
    auto it = std::find_if(contractions_.begin(), contractions_.end(), [&](const ZQ_CONTRACTION &x) {
      return x.with_context == with_context && std::equal(x.ch, x.ch + ZQ_UCA_MAX_CONTRACTION, c.ch);
    });
    if (it != contractions_.end())
      *it = c;
    else
      contractions_.push_back(c);
  }

  // Copies a page of the base table (or of implicit weights) with the
  // tailored characters [first, last) of it; false on success.
  bool copy_page(ZQ_CHARSET_LOADER *loader, size_t page, Singles::const_iterator first,
                 Singles::const_iterator last, uchar *lengths, uint16 **pages) const {
    size_t len = level_->weights[page] != nullptr ? level_->lengths[page] : 2;
    for (auto it = first; it != last; ++it) len = std::max(len, it->second.size());
    auto *dst = static_cast<uint16 *>(loader->once_alloc(256 * len * sizeof(uint16)));
    if (dst == nullptr) return true;
    memset(dst, 0, 256 * len * sizeof(uint16));
    for (size_t low = 0; low < 256; low++) {
      const zq_wc_t wc = static_cast<zq_wc_t>((page << 8) | low);
      uint16 implicit[2];
      size_t n;
      const uint16 *w = zq_uca_char_weights(level_, wc, implicit, &n);
      std::copy(w, w + n, dst + low * len);
    }
    for (auto it = first; it != last; ++it) {
      uint16 *slot = dst + (it->first & 0xFF) * len;
      std::fill(slot, slot + len, 0);
      std::copy(it->second.begin(), it->second.end(), slot);
    }
    lengths[page] = static_cast<uchar>(len);
    pages[page] = dst;
    return false;
  }

  bool finish_contractions(ZQ_CHARSET_LOADER *loader, ZQ_CONTRACTIONS *out) const {
    std::vector<ZQ_CONTRACTION> items = contractions_;
    std::sort(items.begin(), items.end(), zq_uca_contraction_less);
    out->nitems = items.size();
    out->item = nullptr;
    out->flags = nullptr;
    if (items.empty()) return false;
    out->item = static_cast<ZQ_CONTRACTION *>(loader->once_alloc(items.size() * sizeof(ZQ_CONTRACTION)));
    out->flags = static_cast<char *>(loader->once_alloc(4096));
    if (out->item == nullptr || out->flags == nullptr) return true;
    std::copy(items.begin(), items.end(), out->item);
    memset(out->flags, 0, 4096);
    for (const ZQ_CONTRACTION &c : items) {
      if (c.with_context) {
        out->flags[c.ch[0] & 0xFFF] |= ZQ_UCA_CNT_CONTEXT_HEAD;
        out->flags[c.ch[1] & 0xFFF] |= static_cast<char>(ZQ_UCA_CNT_CONTEXT_TAIL);
        continue;
      }
      for (uint pos = 0; pos < zq_coll_seq_length(c.ch); pos++) out->flags[c.ch[pos] & 0xFFF] |= zq_uca_cnt_position(pos);
    }
    return false;
  }

  const ZQ_UCA_INFO *base_;
  const ZQ_UCA_WEIGHT_LEVEL *level_;
  Singles singles_;
  std::vector<ZQ_CONTRACTION> contractions_;
};

}  // namespace

namespace {

ZQ_UCA_INFO *build_tailoring(ZQ_UCA_INFO *base, const char *text, const char *name,
                             ZQ_CHARSET_LOADER *loader) {
  ZQ_COLL_RULES rules{};
  rules.uca = base;
  rules.version = base->level[0].maxchar > 0xFFFF ? 520 : 400;
  rules.shift_after_method = zq_shift_method_simple;
  const char *end = text + strlen(text);
  if (zq_coll_rule_parse(&rules, text, end, name, loader->error, sizeof(loader->error))) return nullptr;
  Builder builder(rules.uca);
  for (const ZQ_COLL_RULE &rule : rules.rule)
    if (builder.apply(rule, rules.shift_after_method, loader->error, sizeof(loader->error), end, name))
      return nullptr;
  ZQ_UCA_INFO *uca = builder.finish(loader);
  if (uca == nullptr) snprintf(loader->error, sizeof(loader->error), "Out of memory for COLLATION : %s", name);
  return uca;
}

}  // namespace

ZQ_UCA_INFO *create_tailoring(ZQ_UCA_INFO *base, const char *text, const char *name, ZQ_CHARSET_LOADER *loader) {
  // The rules and the weights they give are gathered in containers: no
  // memory for them is the collation's failure, not the program's end.
  try {
    return build_tailoring(base, text, name, loader);
  } catch (const std::bad_alloc &) {
    snprintf(loader->error, sizeof(loader->error), "Out of memory for COLLATION : %s", name);
    return nullptr;
  }
}
