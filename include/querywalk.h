/*
  Querywalk: the base class for visitors that walk a parsed query tree.

  A walker over query-expression units, query blocks and expression items
  calls the hooks below; a derived visitor overrides the hooks it cares about
  and inherits the defaults for the rest: visit in prefix order, do nothing,
  return false.  The node types are opaque here: the class only passes
  pointers to them.

  The class is stateless.  Its destructor is pure virtual (and still defined),
  so Querywalk itself cannot be instantiated; deleting a derived visitor
  through a Querywalk pointer runs the derived destructor, then this one.
*/
#ifndef QUERYWALK_INCLUDED
#define QUERYWALK_INCLUDED

struct st_select_lex_unit;
struct st_select_lex;
class Item;

typedef struct st_select_lex_unit SELECT_LEX_UNIT;
typedef struct st_select_lex SELECT_LEX;

class Querywalk {
 public:
  // Returns true when a node is visited before its children.
  virtual bool visits_in_prefix_order() const;

  virtual ~Querywalk() = 0;

  // Entry points of the walker; their bodies belong to the walker that
  // uses this class, not to this object.
  bool visit(SELECT_LEX_UNIT *unit);
  bool visit(SELECT_LEX *block);
  bool visit(Item *item);

 protected:
  // Hooks called for each node; the defaults ignore the node and return false.
  virtual bool visit_union(SELECT_LEX_UNIT *unit);
  virtual bool visit_query_block(SELECT_LEX *block);
  virtual bool visit_item(Item *item);
};

#endif  // QUERYWALK_INCLUDED
