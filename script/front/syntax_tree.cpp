/*
 * Creates, frees and copies the records of the syntax tree. Constructors and destructors are
 * defined here, where each record type is complete, because the records hold owning pointers to
 * types that the header only declares at that point. The DeepCopy overloads call one another down
 * the tree: single nodes copy field by field, while lists go through CopyChain with a lambda that
 * fills one element and leaves its link alone. A field added to a record must be added to its
 * DeepCopy too, or copies lose it silently.
 */
#include "script/front/syntax_tree.h"

#include <atomic>
#include <cstdint>

#include "script/front/owned_list.h"

namespace tovra {

namespace {
// Starts at 1 so that 0 stays free as a number no node has.
std::atomic<std::uint64_t> next_site{1};
}  // namespace

// Relaxed order is enough: fetch_add hands each thread a different number, and no other data is
// published through the counter.
ExprNode::ExprNode() : site(next_site.fetch_add(1, std::memory_order_relaxed)) {}
// The node owns its run form, and the virtual destructor frees the derived kind. Deleting null,
// when no form was ever needed, does nothing.
ExprNode::~ExprNode() { delete run_form.load(std::memory_order_acquire); }
ExprItem::ExprItem() = default;
// Takes the rest of the list apart before the member destructor of next would run. Otherwise each
// element would destroy its successor in a nested call, and a long list could exhaust the stack.
ExprItem::~ExprItem() { FreeChain(next); }
StmtNode::StmtNode() = default;
StmtNode::~StmtNode() = default;
StmtItem::StmtItem() = default;
StmtItem::~StmtItem() { FreeChain(next); }
ArgumentDeclaration::ArgumentDeclaration() = default;
ArgumentDeclaration::~ArgumentDeclaration() { FreeChain(next); }
VariableDeclarator::VariableDeclarator() = default;
VariableDeclarator::~VariableDeclarator() { FreeChain(next); }
Definition::Definition() = default;
Definition::~Definition() = default;
CatchClause::CatchClause() = default;
CatchClause::~CatchClause() { FreeChain(next); }

// The copy gets a new site from the constructor and starts with a null run_form, so nothing cached
// for the original node is found through the copy. Recursion goes as deep as the tree is high.
std::unique_ptr<ExprNode> DeepCopy(const ExprNode* node) {
  if (!node) return nullptr;
  auto copy = std::make_unique<ExprNode>();
  copy->kind = node->kind;
  copy->file = node->file;
  copy->line = node->line;
  copy->name = node->name;
  copy->name_hash = node->name_hash;
  copy->op = node->op;
  copy->type = node->type;
  copy->value = node->value;
  copy->first = DeepCopy(node->first.get());
  copy->second = DeepCopy(node->second.get());
  copy->third = DeepCopy(node->third.get());
  copy->arguments = DeepCopy(node->arguments.get());
  // Taken over rather than recounted, so it is right only while it matches the arguments chain
  // copied above.
  copy->argument_count = node->argument_count;
  return copy;
}

std::unique_ptr<ExprItem> DeepCopy(const ExprItem* list) {
  return CopyChain(list, [](const ExprItem& item) {
    auto copy = std::make_unique<ExprItem>();
    copy->expression = DeepCopy(item.expression.get());
    return copy;
  });
}

// Copies every field whatever the kind is; those a kind leaves empty are null and cost only the
// null check.
std::unique_ptr<StmtNode> DeepCopy(const StmtNode* node) {
  if (!node) return nullptr;
  auto copy = std::make_unique<StmtNode>();
  copy->kind = node->kind;
  copy->flag = node->flag;
  copy->file = node->file;
  copy->line = node->line;
  copy->expression = DeepCopy(node->expression.get());
  copy->init = DeepCopy(node->init.get());
  copy->condition = DeepCopy(node->condition.get());
  copy->step = DeepCopy(node->step.get());
  copy->body = DeepCopy(node->body.get());
  copy->else_branch = DeepCopy(node->else_branch.get());
  copy->items = DeepCopy(node->items.get());
  copy->definition = DeepCopy(node->definition.get());
  copy->catches = DeepCopy(node->catches.get());
  return copy;
}

std::unique_ptr<StmtItem> DeepCopy(const StmtItem* list) {
  return CopyChain(list, [](const StmtItem& item) {
    auto copy = std::make_unique<StmtItem>();
    // A null statement still yields an item, so the single item that marks an empty block survives
    // the copy.
    copy->statement = DeepCopy(item.statement.get());
    return copy;
  });
}

std::unique_ptr<Definition> DeepCopy(const Definition* definition) {
  if (!definition) return nullptr;
  auto copy = std::make_unique<Definition>();
  copy->kind = definition->kind;
  copy->name = definition->name;
  copy->type = definition->type;
  copy->arguments = DeepCopy(definition->arguments.get());
  copy->variables = DeepCopy(definition->variables.get());
  copy->body = DeepCopy(definition->body.get());
  return copy;
}

std::unique_ptr<ArgumentDeclaration> DeepCopy(const ArgumentDeclaration* list) {
  return CopyChain(list, [](const ArgumentDeclaration& item) {
    auto copy = std::make_unique<ArgumentDeclaration>();
    copy->name = item.name;
    copy->type = item.type;
    // An absent default stays absent, which keeps a required argument required in the copy.
    copy->default_value = item.default_value;
    return copy;
  });
}

std::unique_ptr<VariableDeclarator> DeepCopy(const VariableDeclarator* list) {
  return CopyChain(list, [](const VariableDeclarator& item) {
    auto copy = std::make_unique<VariableDeclarator>();
    copy->name = item.name;
    copy->initial_value = DeepCopy(item.initial_value.get());
    return copy;
  });
}

std::unique_ptr<CatchClause> DeepCopy(const CatchClause* list) {
  return CopyChain(list, [](const CatchClause& item) {
    auto copy = std::make_unique<CatchClause>();
    copy->variable = item.variable;
    copy->type = item.type;
    copy->handler = DeepCopy(item.handler.get());
    return copy;
  });
}

}  // namespace tovra
