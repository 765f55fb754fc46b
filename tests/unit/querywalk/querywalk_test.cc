// The visitor base class, linked from querywalk.o alone: defaults of the
// hooks a derived visitor does not override, and destruction through a base
// pointer.
#include <gtest/gtest.h>

#include <string>

#include "querywalk.h"

namespace {

std::string destruction_order;

class ItemCounter : public Querywalk {
 public:
  ~ItemCounter() override { destruction_order += "derived;"; }
  bool call_union() { return visit_union(nullptr); }
  bool call_query_block() { return visit_query_block(nullptr); }
  bool call_item(Item *item) { return visit_item(item); }
  int items = 0;

 protected:
  bool visit_item(Item *) override {
    ++items;
    return true;
  }
};

TEST(Querywalk, UnoverriddenHooksKeepTheirDefaults) {
  ItemCounter visitor;
  EXPECT_TRUE(visitor.visits_in_prefix_order());
  EXPECT_FALSE(visitor.call_union());
  EXPECT_FALSE(visitor.call_query_block());
  EXPECT_TRUE(visitor.call_item(nullptr));
  EXPECT_EQ(visitor.items, 1);
}

TEST(Querywalk, DeleteThroughBasePointerRunsDerivedDestructor) {
  destruction_order.clear();
  Querywalk *visitor = new ItemCounter;
  EXPECT_TRUE(dynamic_cast<ItemCounter *>(visitor) != nullptr);
  delete visitor;
  EXPECT_EQ(destruction_order, "derived;");
}

}  // namespace
