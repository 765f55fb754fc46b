// The visitor base class, linked from querywalk.o alone: defaults of the
// hooks a derived visitor does not override, destruction through a base
// pointer, and the type record the object carries.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <string>
#include <typeinfo>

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
  delete visitor;
  EXPECT_EQ(destruction_order, "derived;");
}

// A visitor that leaves every hook alone.
class Bystander : public Querywalk {};

// The object carries the class's type record: a plain class record (no
// base), through which a program tells its visitors apart.
TEST(Querywalk, TypeRecordIsAPlainClassRecord) {
  EXPECT_TRUE(typeid(typeid(Querywalk)) == typeid(abi::__class_type_info));
  EXPECT_STREQ(typeid(Querywalk).name(), "9Querywalk");

  ItemCounter counter;
  Bystander bystander;
  Querywalk *visitors[] = {&counter, &bystander};
  EXPECT_EQ(dynamic_cast<ItemCounter *>(visitors[0]), &counter);
  EXPECT_EQ(dynamic_cast<ItemCounter *>(visitors[1]), nullptr);
  EXPECT_EQ(dynamic_cast<Bystander *>(visitors[1]), &bystander);
  EXPECT_TRUE(typeid(*visitors[1]) == typeid(Bystander));
}

}  // namespace
