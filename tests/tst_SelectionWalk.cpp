// The accessibility read over hand-built trees: web documents whose text holds one
// U+FFFC placeholder per embedded object, a focused frame whose page holds the text,
// a tree without the application's own search, a toolkit whose read "to the end"
// stops at the end of a line, calls that go unanswered once, and cyclic trees.
#include "Platform/SelectionWalk.h"
#include "Services/TextExtractor.h"
#include "support/TestEnvironment.h"

#include <QtTest>

#include <memory>
#include <optional>

namespace {

TestEnvironment environment;

constexpr QChar placeholder(0xFFFC);

struct Node
{
    std::weak_ptr<Node> parent;
    bool focused = false;
    bool showing = true;
    bool isInline = false;
    // None: no Text interface. Offsets count UTF-16 units here.
    std::optional<QString> text;
    AccessibleNode::Span selected;
    QList<std::shared_ptr<Node>> children;
    // The objects the placeholders of `text` stand for, in order; null: unreadable.
    QList<std::shared_ptr<Node>> links;
    // Offers the application's own search for the focused object.
    bool searchable = false;
    // A read "to the end" (-1) ends with the displayed line, this many units long.
    int displayLine = 0;
    // The text read with this number (1-based) gets no answer.
    int unansweredRead = 0;
    int reads = 0;
    // The child asked for with this call (1-based) is not handed over.
    int unansweredChild = 0;
    int childCalls = 0;
    int selectionQueries = 0;
    // Gives no answer at all, as a frozen application: the first call to it runs out
    // of time.
    bool frozen = false;
};
using Tree = std::shared_ptr<Node>;

// Whether a call to a frozen object ran out of time, and how many calls were made
// after that.
struct Silence
{
    bool began = false;
    int callsAfter = 0;
} silence;

class MemoryNode : public AccessibleNode
{
public:
    explicit MemoryNode(Tree node)
        : m_node(std::move(node))
    {
    }

    std::optional<States> states() override
    {
        if (!answers())
            return std::nullopt;
        return States{m_node->focused, false};
    }
    std::optional<int> childCount() override
    {
        if (!answers())
            return std::nullopt;
        return int(m_node->children.size());
    }
    std::unique_ptr<AccessibleNode> child(int index) override
    {
        if (!answers())
            return nullptr;
        if (++m_node->childCalls == m_node->unansweredChild)
            return nullptr;
        return wrap(m_node->children.value(index));
    }
    std::optional<std::unique_ptr<AccessibleNode>> focusedDescendantBySearch() override
    {
        if (!m_node->searchable)
            return std::nullopt;
        return wrap(firstFocused(m_node));
    }
    std::optional<std::vector<std::unique_ptr<AccessibleNode>>> showingDescendantsBySearch() override
    {
        if (!m_node->searchable)
            return std::nullopt;
        std::vector<std::unique_ptr<AccessibleNode>> found;
        addShowing(m_node, found);
        return found;
    }
    std::unique_ptr<AccessibleNode> parent() override { return wrap(m_node->parent.lock()); }
    std::optional<int> indexInParent() override
    {
        const Tree parent = m_node->parent.lock();
        return parent ? std::optional(int(parent->children.indexOf(m_node))) : std::nullopt;
    }
    bool isSameObject(AccessibleNode &other) override
    {
        const auto *node = dynamic_cast<MemoryNode *>(&other);
        return node && node->m_node == m_node;
    }
    bool hasText() override { return m_node->text.has_value(); }
    std::optional<int> characterCount() override { return int(m_node->text->size()); }
    std::optional<Span> selection() override
    {
        if (!answers())
            return std::nullopt;
        ++m_node->selectionQueries;
        return m_node->selected;
    }
    std::optional<QString> text(Span span) override
    {
        if (!answers())
            return std::nullopt;
        if (++m_node->reads == m_node->unansweredRead)
            return std::nullopt;
        int end = span.end;
        if (end < 0)
            end = m_node->displayLine > 0 ? (span.start / m_node->displayLine + 1) * m_node->displayLine
                                          : int(m_node->text->size());
        return m_node->text->mid(span.start, end - span.start);
    }
    std::unique_ptr<AccessibleNode> linkTarget(int index) override { return wrap(m_node->links.value(index)); }
    bool isInline() override { return m_node->isInline; }

private:
    bool answers()
    {
        if (silence.began)
            ++silence.callsAfter;
        if (m_node->frozen)
            silence.began = true;
        return !m_node->frozen;
    }
    static std::unique_ptr<AccessibleNode> wrap(const Tree &node)
    {
        return node ? std::make_unique<MemoryNode>(node) : nullptr;
    }
    static void addShowing(const Tree &node, std::vector<std::unique_ptr<AccessibleNode>> &found)
    {
        for (const Tree &child : node->children) {
            if (child->showing)
                found.push_back(wrap(child));
            addShowing(child, found);
        }
    }
    static Tree firstFocused(const Tree &node)
    {
        for (const Tree &child : node->children) {
            if (child->focused)
                return child;
            if (Tree found = firstFocused(child))
                return found;
        }
        return nullptr;
    }

    Tree m_node;
};

void adopt(const Tree &parent, const QList<Tree> &children)
{
    for (const Tree &child : children) {
        if (child) {
            parent->children.append(child);
            child->parent = parent;
        }
    }
}

Tree node(const QList<Tree> &children = {})
{
    auto made = std::make_shared<Node>();
    adopt(made, children);
    return made;
}

Tree focused(Tree tree)
{
    tree->focused = true;
    return tree;
}

// An object with `text`, the `occurrence`-th `part` of it selected (none when empty).
Tree textNode(const QString &text, const QString &part = {}, int occurrence = 1)
{
    Tree made = node();
    made->text = text;
    if (!part.isEmpty()) {
        qsizetype start = -1;
        for (int n = 0; n < occurrence; ++n)
            start = text.indexOf(part, start + 1);
        Q_ASSERT(start >= 0);
        made->selected = {int(start), int(start + part.size())};
    }
    return made;
}

// An object whose text is one placeholder per link, the placeholders of
// [first, end) selected.
Tree hypertext(QList<Tree> links, int first = 0, int end = 0)
{
    Tree made = textNode(QString(links.size(), placeholder));
    made->selected = {first, end};
    adopt(made, links);
    made->links = std::move(links);
    return made;
}

Tree application(Tree window, bool searchable = true)
{
    Tree made = node({std::move(window)});
    made->searchable = searchable;
    return made;
}

const QString heading = QStringLiteral("Cells");
const QString first = QStringLiteral(
    "The cell is the basic unit of life. The mitochondria is the powerhouse of the cell. It makes energy.");
const QString second = QStringLiteral("Ribosomes build proteins. They read messenger RNA.");
const QString wordContext = QStringLiteral(
    "The cell is the basic unit of life. The mitochondria is the [powerhouse] of the cell. It makes energy");
const QString spanSelection = QStringLiteral("It makes energy.\nRibosomes build proteins.");
const QString spanContext =
    QStringLiteral("The cell is the basic unit of life. The mitochondria is the powerhouse of the cell [")
    + spanSelection + QStringLiteral("] They read messenger RNA");

// A web document as Firefox shows it: the document is focused, its text holds one
// placeholder per block, and the selection covers placeholders.
Tree firefoxPage(Tree para1, Tree para2, int firstSelected, int endSelected)
{
    return application(node({focused(hypertext({textNode(heading), para1, para2}, firstSelected, endSelected))}));
}

// Chromium puts the words one level further down, in a text leaf of the paragraph.
Tree leafParagraph(const QString &text, const QString &part)
{
    return hypertext({textNode(text, part)}, 0, 1);
}

// WebKitGTK: the content lives in another process that the application's search does
// not reach; the focused document has no text of its own, its paragraphs hold the
// selection, and a link within a paragraph is a placeholder of it.
Tree webkitPage(bool contentLate = false)
{
    const QString withLink = QStringLiteral(
        "The cell is the basic unit of life. The mitochondria is the \uFFFC of the cell. It makes energy.");
    Tree link = textNode(QStringLiteral("powerhouse"), QStringLiteral("powerhouse"));
    link->isInline = true;
    Tree para1 = textNode(withLink, QStringLiteral("the \uFFFC of the cell. It makes energy."));
    para1->links = {link};
    adopt(para1, {link});
    Tree document =
        focused(node({textNode(heading), para1, textNode(second, QStringLiteral("Ribosomes build proteins."))}));
    // The web view's socket, whose child is the root of the content process.
    Tree socket = node({focused(node({document}))});
    if (contentLate)
        socket->unansweredChild = 1;
    return application(node({socket}), false);
}

// An office document: the focused document has no text; each paragraph is a child
// of it, an empty one among them.
Tree officeDocument(const QList<Tree> &paragraphs)
{
    return application(node({focused(node(paragraphs))}), false);
}

// A paragraph with a link, the selection from `part` of its text to the link's end.
Tree paragraphEndingAtLink(const QString &part)
{
    Tree link = textNode(QStringLiteral("great lens"), QStringLiteral("great lens"));
    link->isInline = true;
    Tree paragraph = textNode(QStringLiteral("Its keeper polishes the \uFFFC. Then the light turns. Ships see it."),
                              part + QStringLiteral("\uFFFC"));
    paragraph->links = {link};
    adopt(paragraph, {link});
    return paragraph;
}

Tree qtTextEdit()
{
    Tree edit = focused(textNode(first, QStringLiteral("powerhouse")));
    adopt(edit, {focused(node()), node({node()})});
    return application(edit, false);
}

// A text area focused inside the focused document of a web view.
Tree webkitTextArea()
{
    Tree area = focused(
        textNode(QStringLiteral("Notes first. The nucleus holds the genome. Last line."), QStringLiteral("nucleus")));
    Tree section = hypertext({area});
    Tree document = focused(node({textNode(heading), textNode(first), section}));
    return application(node({focused(node({document}))}));
}

// A long page scrolled down to the selection, which begins above the part shown.
Tree longWebkitPage(QList<Tree> &filler)
{
    for (int n = 0; n < 300; ++n) {
        filler.append(textNode(QStringLiteral("Filler %1 says nothing.").arg(n)));
        filler.last()->showing = n > 290;
    }
    Tree para1 = textNode(first, QStringLiteral("It makes energy."));
    para1->showing = false;
    Tree document = focused(node(filler + QList<Tree>{para1, textNode(second, QStringLiteral("Ribosomes"))}));
    document->searchable = true;
    return application(node({document}), false);
}

Tree cyclicWindow()
{
    Tree window = node();
    window->children = {window};
    return application(window, false);
}

Tree cyclicDocument()
{
    Tree document = focused(textNode(QString(placeholder)));
    document->selected = {0, 1};
    document->links = {document};
    return application(node({document}));
}

// Lets the objects of a tree go, cycles included.
void release(const Tree &tree)
{
    if (!tree || (tree->children.isEmpty() && tree->links.isEmpty()))
        return;
    const QList<Tree> below = tree->children + tree->links;
    tree->children.clear();
    tree->links.clear();
    for (const Tree &node : below)
        release(node);
}

// The selection a walk reads from `root` through `remembered`, the object last reported
// focused, while no tree walk is allowed; empty when it finds none.
QString selectedThroughRemembered(AccessibleNode &root, const Tree &remembered)
{
    SelectionWalk walk(QDeadlineTimer(2000));
    const std::unique_ptr<AccessibleNode> element =
        walk.focusedElement(root, std::make_unique<MemoryNode>(remembered), SelectionWalk::TreeWalk::Forbidden);
    const auto selection = element ? walk.selectionFrom(*element) : std::nullopt;
    return selection ? selection->selectedText : QString();
}

} // namespace

Q_DECLARE_METATYPE(Tree)

class TestSelectionWalk : public QObject
{
    Q_OBJECT

    std::optional<AccessibilityReader::Selection> read(const Tree &app)
    {
        MemoryNode root(app);
        SelectionWalk walk(QDeadlineTimer(2000));
        std::unique_ptr<AccessibleNode> element = walk.focusedElement(root);
        return element ? walk.selectionFrom(*element) : std::nullopt;
    }

private slots:
    void readsSelectionAndContext_data()
    {
        QTest::addColumn<Tree>("tree");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("context");

        QTest::newRow("text view") << application(node({focused(textNode(first, QStringLiteral("powerhouse")))}))
                                   << QStringLiteral("powerhouse") << wordContext;
        QTest::newRow("word in a paragraph behind a placeholder")
            << firefoxPage(textNode(first, QStringLiteral("powerhouse")), textNode(second), 1, 2)
            << QStringLiteral("powerhouse") << wordContext;
        QTest::newRow("span across two paragraphs")
            << firefoxPage(textNode(first, QStringLiteral("It makes energy.")),
                           textNode(second, QStringLiteral("Ribosomes build proteins.")), 1, 3)
            << spanSelection << spanContext;
        QTest::newRow("words two levels down")
            << firefoxPage(leafParagraph(first, QStringLiteral("powerhouse")), textNode(second), 1, 2)
            << QStringLiteral("powerhouse") << wordContext;
        QTest::newRow("paragraph covered whole between two others")
            << application(node({focused(hypertext({textNode(first, QStringLiteral("It makes energy.")),
                                                    textNode(heading), textNode(second, QStringLiteral("Ribosomes"))},
                                                   0, 3))}))
            << QStringLiteral("It makes energy.\nCells\nRibosomes")
            << QStringLiteral("The cell is the basic unit of life. The mitochondria is the powerhouse of the cell "
                              "[It makes energy.\nCells\nRibosomes] build proteins. They read messenger RNA");
        QTest::newRow("unreadable placeholder is left out")
            << firefoxPage(nullptr, textNode(second, QStringLiteral("Ribosomes")), 1, 3) << QStringLiteral("Ribosomes")
            << QStringLiteral("Cells [Ribosomes] build proteins. They read messenger RNA");
        QTest::newRow("paragraphs below a document without text, a link within")
            << webkitPage() << QStringLiteral("the powerhouse of the cell. It makes energy.\nRibosomes build proteins.")
            << QStringLiteral("The cell is the basic unit of life. The mitochondria is [the powerhouse of the cell. "
                              "It makes energy.\nRibosomes build proteins.] They read messenger RNA");
        QTest::newRow("web content handed over late")
            << webkitPage(true)
            << QStringLiteral("the powerhouse of the cell. It makes energy.\nRibosomes build proteins.")
            << QStringLiteral("The cell is the basic unit of life. The mitochondria is [the powerhouse of the cell. "
                              "It makes energy.\nRibosomes build proteins.] They read messenger RNA");
        QTest::newRow("context beside the selection goes through placeholders") << application(node({focused(
            hypertext({textNode(heading), textNode(second), textNode(first, QStringLiteral("powerhouse"))}, 2, 3))}))
                                                                                << QStringLiteral("powerhouse")
                                                                                << wordContext;

        // A document viewer: the focused frame has no text; its page, below, holds
        // the selection without being focused.
        QTest::newRow("focused frame, selection in a page below") << application(node({focused(
            node({textNode(QStringLiteral("Page 1 of 2")), node({textNode(first, QStringLiteral("powerhouse"))})}))}))
                                                                  << QStringLiteral("powerhouse") << wordContext;
        // Qt reports the viewport of a focused text edit as focused too.
        QTest::newRow("focused text edit with a focused viewport")
            << qtTextEdit() << QStringLiteral("powerhouse") << wordContext;
        QTest::newRow("focused text area inside a focused document")
            << webkitTextArea() << QStringLiteral("nucleus")
            << QStringLiteral("Notes first. The [nucleus] holds the genome. Last line");
        // Without the application's own search the walk reaches a text view deep in
        // its containers, whatever they report about being shown.
        QTest::newRow("no search, deep text view") << application(
            node({node(
                {node({node({node({textNode(heading), focused(textNode(first, QStringLiteral("powerhouse")))})})})})}),
            false) << QStringLiteral("powerhouse") << wordContext;
        Tree wrapped = textNode(first, QStringLiteral("powerhouse"));
        wrapped->displayLine = 24;
        QTest::newRow("read to the end stops at the line's end")
            << application(node({focused(wrapped)})) << QStringLiteral("powerhouse") << wordContext;
        // Every piece of a span is kept, the empty paragraph between two included.
        QTest::newRow("span across an empty paragraph")
            << officeDocument({textNode(first, QStringLiteral("It makes energy.")), textNode(QString()),
                               textNode(second, QStringLiteral("Ribosomes build proteins.")), textNode(heading)})
            << QStringLiteral("It makes energy.\n\nRibosomes build proteins.")
            << QStringLiteral("The cell is the basic unit of life. The mitochondria is the powerhouse of the cell "
                              "[It makes energy.\n\nRibosomes build proteins.] They read messenger RNA");
        // The link's own text ends with the selection: what follows is the text after
        // the link.
        QTest::newRow("span ending at a link's end")
            << application(node({focused(paragraphEndingAtLink(QStringLiteral("polishes the ")))}))
            << QStringLiteral("polishes the great lens")
            << QStringLiteral("Its keeper [polishes the great lens] Then the light turns. Ships see it");
        QTest::newRow("span ending at a link's end, behind a placeholder")
            << firefoxPage(paragraphEndingAtLink(QStringLiteral("polishes the ")), textNode(second), 1, 2)
            << QStringLiteral("polishes the great lens")
            << QStringLiteral("Its keeper [polishes the great lens] Then the light turns. Ships see it");
        for (int read = 1; read <= 3; ++read) {
            Tree busy = textNode(first, QStringLiteral("powerhouse"));
            busy->unansweredRead = read;
            QTest::addRow("read %d goes unanswered once", read)
                << application(node({focused(busy)})) << QStringLiteral("powerhouse") << wordContext;
        }
    }

    void readsSelectionAndContext()
    {
        QFETCH(Tree, tree);
        QFETCH(QString, selected);
        QFETCH(QString, context);

        const auto selection = read(tree);
        QVERIFY(selection);
        QCOMPARE(selection->selectedText, selected);
        QVERIFY(selection->location);
        QCOMPARE(QStringView(selection->wholeText).mid(*selection->location, selection->length), selected);
        QVERIFY(!selection->wholeText.contains(placeholder));
        QCOMPARE(TextExtractor::extractContext(selection->wholeText, selection->selectedText,
                                               TextExtractor::Range{*selection->location, selection->length}),
                 context);
    }

    // Only the paragraphs at the selection are asked about theirs, not every paragraph
    // of the page before it.
    void longPageStartsAtTheSelectionShown()
    {
        QList<Tree> filler;
        const auto selection = read(longWebkitPage(filler));
        QVERIFY(selection);
        QCOMPARE(selection->selectedText, QStringLiteral("It makes energy.\nRibosomes"));
        int asked = 0;
        for (const Tree &paragraph : filler)
            asked += paragraph->selectionQueries;
        QVERIFY2(asked <= 20, qPrintable(QString::number(asked)));
    }

    void findsNothing_data()
    {
        QTest::addColumn<Tree>("tree");

        QTest::newRow("only an unreadable placeholder selected") << firefoxPage(nullptr, textNode(second), 1, 2);
        QTest::newRow("placeholder whose paragraph holds no selection")
            << firefoxPage(textNode(first), textNode(second), 1, 2);
        QTest::newRow("nothing focused") << application(node({textNode(first, QStringLiteral("cell"))}));
        QTest::newRow("focused text without selection") << application(node({focused(textNode(first))}));
        QTest::newRow("cyclic tree") << cyclicWindow();
        QTest::newRow("placeholder standing for its own document") << cyclicDocument();
    }

    void findsNothing()
    {
        QFETCH(Tree, tree);
        QElapsedTimer elapsed;
        elapsed.start();
        const bool found = read(tree).has_value();
        const qint64 took = elapsed.elapsed();
        release(tree);
        QVERIFY(!found);
        QVERIFY(took < 2000);
    }

    // While the shortcut's keys are down nothing is focused (the grab took the focus)
    // and no tree is walked: the object the application last reported focused serves.
    void lastFocusedObjectServesWithoutAWalk()
    {
        Tree view = textNode(first, QStringLiteral("powerhouse"));
        Tree window = node({node({view})});
        const Tree app = application(window, false);
        MemoryNode root(app);
        SelectionWalk walk(QDeadlineTimer(2000));
        QVERIFY(!walk.focusedElement(root, nullptr, SelectionWalk::TreeWalk::Forbidden));
        QCOMPARE(selectedThroughRemembered(root, view), QStringLiteral("powerhouse"));
        QCOMPARE(app->childCalls + window->childCalls, 0);
    }

    // A focus event may name a focused object without text (a web page's frame)
    // while the text with the selection holds the focus elsewhere.
    void textlessLastFocusedObjectLeadsToTheApplication()
    {
        Tree frame = focused(node({}));
        Tree view = focused(textNode(first, QStringLiteral("powerhouse")));
        const Tree app = application(node({view, frame}));
        MemoryNode root(app);
        QCOMPARE(selectedThroughRemembered(root, frame), QStringLiteral("powerhouse"));
    }

    // Once a call has run out of time the application is asked nothing more: each
    // further call would only wait out its own limit.
    void frozenApplicationIsAskedNothingMore()
    {
        Tree frozen = node({});
        frozen->frozen = true;
        const Tree app = application(node({frozen, node({focused(textNode(first, QStringLiteral("cell")))})}), false);
        silence = {};
        MemoryNode root(app);
        SelectionWalk walk(QDeadlineTimer(2000), [] { return silence.began; });
        QVERIFY(!walk.focusedElement(root));
        QVERIFY(silence.began);
        QCOMPARE(silence.callsAfter, 0);
    }

    void readCutShortGivesNoPart_data()
    {
        QTest::addColumn<Tree>("tree");
        Tree selectedEnd = textNode(second, QStringLiteral("Ribosomes build proteins."));
        selectedEnd->frozen = true;
        QTest::newRow("end of the selection")
            << firefoxPage(textNode(first, QStringLiteral("It makes energy.")), selectedEnd, 1, 3);
        Tree contextAfter = textNode(second);
        contextAfter->frozen = true;
        QTest::newRow("context after it")
            << firefoxPage(textNode(first, QStringLiteral("It makes energy.")), contextAfter, 1, 2);
    }

    // A part of a selection, or a selection with part of its context, would pass for
    // the whole when the application stops answering during the read.
    void readCutShortGivesNoPart()
    {
        QFETCH(Tree, tree);
        silence = {};
        MemoryNode root(tree);
        SelectionWalk walk(QDeadlineTimer(2000), [] { return silence.began; });
        std::unique_ptr<AccessibleNode> element = walk.focusedElement(root);
        QVERIFY(element);
        QVERIFY(!walk.selectionFrom(*element));
        QVERIFY(silence.began);
    }
};

QTEST_GUILESS_MAIN(TestSelectionWalk)

#include "tst_SelectionWalk.moc"
