#pragma once

#include "AccessibleNode.h"

#include <QtGlobal>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiText AtspiText;

// An accessible object on the AT-SPI bus. Use it on the AT-SPI thread only: libatspi
// is not thread-safe.
class AtspiNode : public AccessibleNode
{
public:
    // Takes over the reference the caller holds on `accessible`.
    explicit AtspiNode(AtspiAccessible *accessible);
    ~AtspiNode() override;
    AtspiNode(const AtspiNode &) = delete;
    AtspiNode &operator=(const AtspiNode &) = delete;

    // The desktop: its children are the applications on the bus.
    static std::unique_ptr<AtspiNode> desktop();

    std::unique_ptr<AtspiNode> childNode(int index);
    std::optional<qint64> processId();

    std::optional<States> states() override;
    std::optional<int> childCount() override;
    std::unique_ptr<AccessibleNode> child(int index) override;
    std::optional<std::unique_ptr<AccessibleNode>> focusedDescendantBySearch() override;
    std::optional<std::vector<std::unique_ptr<AccessibleNode>>> showingDescendantsBySearch() override;
    std::unique_ptr<AccessibleNode> parent() override;
    std::optional<int> indexInParent() override;
    bool isSameObject(AccessibleNode &other) override;

    bool hasText() override;
    std::optional<int> characterCount() override;
    std::optional<Span> selection() override;
    std::optional<QString> text(Span span) override;
    std::unique_ptr<AccessibleNode> linkTarget(int index) override;
    bool isInline() override;

private:
    // The objects below this one in the AT-SPI state `state`, at most `count` (0: all);
    // none without the Collection interface or an answer.
    std::optional<std::vector<std::unique_ptr<AtspiNode>>> matches(int state, int count);

    AtspiAccessible *m_accessible;
    AtspiText *m_text = nullptr;
    bool m_textLooked = false;
};
