// The element inspector's logic: reading a device's hierarchy and screenshot through a (fake) adb,
// parsing the dump, the nodes under a point, the first pick, search terms, the project search and
// the element block.
#include "device/inspector_core.h"
#include "tests/device/fake_device.h"
#include "tests/device/inspector_dump.h"
#include "tests/support/test_main.h"

using namespace hd;
using hd::test::DUMP;
using hd::test::FakeAdb;
using hd::test::png;

namespace {

// Takes the four edges, not a width and height: (60, 60, 90, 90) is 30 wide. Without a name the
// class stays empty, and no flag, id or text is set, so such a node counts as plain for
// best_index.
std::unique_ptr<Node> node_at(int l, int t, int r, int b, const QString& name = {}) {
    auto n = std::make_unique<Node>();
    n->left = l;
    n->top = t;
    n->right = r;
    n->bottom = b;
    n->cls = name;
    return n;
}

// Links both ways: the parent owns the child, and the child points back without owning. The
// returned pointer stays valid when more children are added, because a growing vector moves the
// unique_ptrs and not the nodes behind them. The parent itself must stay where it is, since its
// address is kept.
Node* add(Node& parent, std::unique_ptr<Node> child) {
    child->parent = &parent;
    parent.children.push_back(std::move(child));
    return parent.children.back().get();
}

} // namespace

// Most tests call the parsing, picking and search functions directly on the shared dump, hand-made
// nodes or files in the sandbox; the last one goes through the fake adb.
class InspectorCoreTest : public QObject {
    Q_OBJECT
    hd::test::Sandbox sandbox_;

    // Creates the missing folders, then replaces whatever the file held. The QFile closes when it
    // goes out of scope, so the bytes are on disk for a search that follows at once.
    QString write_file(const QString& relative, const QByteArray& bytes) {
        const QString p = sandbox_.root() + "/" + relative;
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }

  private slots:
    void parses_the_dump() {
        const auto root = parse_hierarchy(QString::fromUtf8(DUMP));
        QVERIFY(root);
        QCOMPARE(root->cls, QStringLiteral("hierarchy"));
        QVERIFY(!root->parent);
        QCOMPARE(root->package, QStringLiteral("com.shop.app"));
        QCOMPARE(root->right, 1080);
        QCOMPARE(root->children.size(), size_t(1));
        // The root stands for the hierarchy element itself and views start one level below it, so
        // this is the view inside the outermost one.
        const Node& content = *root->children[0]->children[0];
        QCOMPARE(content.children.size(), size_t(3));
        const Node& banner = *content.children[2];
        // In XML a bare ampersand is not allowed in an attribute, so the expected text also shows
        // that entities are decoded.
        QCOMPARE(banner.desc, QStringLiteral("Summer & sale"));
        QCOMPARE(banner.parent, &content);
        const Node& list = *content.children[1];
        QVERIFY(list.scrollable);
        const Node& button = *list.children[0]->children[0];
        QCOMPARE(button.text, QStringLiteral("Check out"));
        QVERIFY(button.clickable);
        QVERIFY(!button.enabled);
        // The edges are 100 and 500, so the width is their plain difference, 400.
        QCOMPARE(button.width(), 400);
        // A label joins the class without its package, the id name after # and the text in quotes.
        QCOMPARE(button.label(), QStringLiteral("Button #btn_checkout \"Check out\""));
    }

    void dump_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        const QString doc = QString::fromUtf8(DUMP);
        QTest::newRow("banner and closing remark")
            << "WARNING: linker: something\n" + doc + "UI hierchary dumped to: /dev/tty\n"
            << true;
        // Everything from the last closing tag on is cut off. A dump broken off part-way must give
        // no tree at all, not the part read so far.
        QTest::newRow("end missing") << doc.left(doc.lastIndexOf("</hierarchy>")) << false;
        // The root element has to be hierarchy, even if valid nodes lie under another one.
        QTest::newRow("not a hierarchy") << "<screen><node bounds=\"[0,0][1,1]\"/></screen>" << false;
        // Well-formed XML is not enough: a hierarchy without a single node is refused too.
        QTest::newRow("no node") << "<hierarchy rotation=\"0\"><other/></hierarchy>" << false;
        QTest::newRow("not well-formed") << "<hierarchy><node bounds=\"[0,0][1,1]\"></hierarchy>" << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other elements skipped with their nodes")
            << "<hierarchy><meta><node bounds=\"[0,0][5,5]\"/></meta><node "
               "bounds=\"[-4,0][9,9]\"/></hierarchy>"
            << true;
    }
    void dump_texts() {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        const auto root = parse_hierarchy(text);
        QCOMPARE(bool(root), parses);
        // Just the last row has a meta element. Its inner node starts at 0 and the real one at -4,
        // so one child with left -4 proves that the skipped element took its node with it.
        if (root && text.contains("<meta>")) {
            QCOMPARE(root->children.size(), size_t(1));
            QCOMPARE(root->children[0]->left, -4);
        }
    }

    void attributes_data() {
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<QString>("bounds");
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<bool>("enabled");
        // The defaults: a node counts as enabled unless told otherwise, but not as clickable, and
        // its bounds are zero.
        QTest::newRow("absent") << ""
                                << "0,0,0,0" << false << true;
        // Words other than true and false leave the defaults standing, so "no" doesn't disable a
        // node. The space inside the first pair keeps the bounds from matching, which gives four
        // zeros and not a partly read rectangle.
        QTest::newRow("odd words") << "clickable=\"yes\" enabled=\"no\" bounds=\"[1, 2][3,4]\""
                                   << "0,0,0,0" << false << true;
        // Bounds are searched for within the attribute: the leading x is passed over, the first
        // two pairs are taken with their signs, and the pairs after them are ignored.
        QTest::newRow("negative")
            << "clickable=\"true\" enabled=\"false\" bounds=\"x[-10,-20][30,40][1,1][2,2]\""
            << "-10,-20,30,40" << true << false;
    }
    void attributes() {
        QFETCH(QString, attrs);
        QFETCH(QString, bounds);
        QFETCH(bool, clickable);
        QFETCH(bool, enabled);
        const auto root = parse_hierarchy("<hierarchy><node " + attrs + "/></hierarchy>");
        QVERIFY(root);
        const Node& n = *root->children[0];
        QCOMPARE(QStringLiteral("%1,%2,%3,%4").arg(n.left).arg(n.top).arg(n.right).arg(n.bottom), bounds);
        QCOMPARE(n.clickable, clickable);
        QCOMPARE(n.enabled, enabled);
        // The elements here have no class attribute, and short_class() then answers "node", so a
        // label is never without a name.
        QCOMPARE(n.short_class(), QStringLiteral("node"));
    }

    // id_name() gives a name just for ids the project could contain: android and system UI ids
    // come back empty, and so does a plain tag without the :id/ marker.
    void ids_data() {
        QTest::addColumn<QString>("res_id");
        QTest::addColumn<QString>("id_name");
        QTest::newRow("app") << "com.shop.app:id/btn_checkout"
                             << "btn_checkout";
        QTest::newRow("framework") << "android:id/content"
                                   << "";
        QTest::newRow("system ui") << "com.android.systemui:id/clock"
                                   << "";
        QTest::newRow("test tag") << "promo_banner"
                                  << "";
        // The cut is made at the first marker and the rest is kept whole, so a second marker stays
        // part of the name.
        QTest::newRow("first marker") << "a.b:id/x:id/y"
                                      << "x:id/y";
    }
    void ids() {
        QFETCH(QString, res_id);
        QFETCH(QString, id_name);
        Node n;
        n.res_id = res_id;
        QCOMPARE(n.id_name(), id_name);
    }

    // A point on the icon maps to the named button around it; other points to what lies there.
    void point_to_element_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // Number of links in the chain, which runs from the outermost view to the deepest; the
        // hierarchy root is not one of them.
        QTest::addColumn<int>("length");
        // Place of the first pick in the chain, or -1 when the chain is empty.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("picked"); // label of chain[index]
        // The icon is the deepest of six links, index 5, and has no name of its own, so the pick
        // moves one out to the button at 4.
        QTest::newRow("icon inside named button")
            << 150 << 300 << 6 << 4 << "Button #btn_checkout \"Check out\"";
        // The deepest link is the row at index 3; the named list one step out, at 2, is taken in
        // its place.
        QTest::newRow("unnamed row inside named list") << 800 << 300 << 4 << 2 << "RecyclerView #list";
        QTest::newRow("toolbar title") << 50 << 100 << 3 << 2 << "TextView #toolbar_title \"Cart\"";
        QTest::newRow("compose banner") << 10 << 2100 << 3 << 2 << "View \"Summer & sale\"";
        // Left and top edges belong to a node, right and bottom don't: x = 1080 on a screen 1080
        // wide hits nothing.
        QTest::newRow("right edge is outside") << 1080 << 100 << 0 << -1 << "";
    }
    void point_to_element() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, length);
        QFETCH(int, index);
        QFETCH(QString, picked);
        const auto root = parse_hierarchy(QString::fromUtf8(DUMP));
        const NodeChain chain = chain_at(root.get(), x, y);
        QCOMPARE(int(chain.size()), length);
        const int i = best_index(chain);
        QCOMPARE(i, index);
        // Guards the lookup, since an empty chain gives -1, which would become a huge index as
        // size_t.
        if (i >= 0) QCOMPARE(chain[size_t(i)]->label(), picked);
        // A missing tree is valid input and gives an empty chain, so callers needn't test for it.
        QCOMPARE(chain_at(nullptr, x, y).size(), size_t(0));
    }

    // Chains are compared by pointer, not by label. The root has no bounds of its own here and its
    // children are still searched, so it isn't tested against the point.
    void overlapping_siblings() {
        Node root;
        Node* big = add(root, node_at(0, 0, 100, 100, "big"));
        Node* small = add(root, node_at(10, 10, 50, 50, "small"));
        add(root, node_at(0, 0, 0, 0, "zero"));
        Node* same_a = add(*big, node_at(60, 60, 90, 90, "a"));
        Node* same_b = add(*big, node_at(60, 60, 90, 90, "b"));
        // A node that misses the point is never entered, whatever its children cover.
        Node* miss = add(root, node_at(200, 200, 300, 300, "miss"));
        // It covers all the points tried below, but its parent spans just 200 to 300, so it must
        // not turn up in any chain.
        add(*miss, node_at(0, 0, 1000, 1000, "escaping child"));
        // Both big and small cover (20, 20). The small one comes later and is smaller too, so this
        // case alone doesn't tell which of the two counts.
        QCOMPARE(chain_at(&root, 20, 20), (NodeChain{small}));
        // The nodes a and b have the same bounds, so the later one wins, as it is drawn on top.
        QCOMPARE(chain_at(&root, 70, 70), (NodeChain{big, same_b}));
        Q_UNUSED(same_a);
        QCOMPARE(chain_at(&root, 500, 500), NodeChain{});
        QCOMPARE(best_index({}), -1);
    }

    // The order of choice: a named link close to the deepest, else the deepest clickable link at a
    // greater distance, else the deepest link itself.
    void first_pick_data() {
        QTest::addColumn<QString>("links"); // outermost first: n named, c clickable, - plain
        QTest::addColumn<int>("index");
        QTest::newRow("deepest named") << "c-n" << 2;
        // The deepest link is 3 and the named one is 1, two steps out, which is still near enough.
        QTest::newRow("named two out") << "-n--" << 1;
        // Here the named link at 0 is five steps out from the deepest, 5, and is passed over for
        // the clickable one at 2, three steps out.
        QTest::newRow("named four out is not taken") << "n-c---" << 2;
        QTest::newRow("deepest clickable") << "c-c---" << 2;
        // The name is four steps out and nothing is clickable, so the pick falls back to the
        // deepest link, 4.
        QTest::newRow("nothing: deepest") << "n----" << 4;
        QTest::newRow("single") << "-" << 0;
    }
    // Builds the chain by hand, one nested node per character, so that best_index is tested apart
    // from the search by point.
    void first_pick() {
        QFETCH(QString, links);
        QFETCH(int, index);
        Node root;
        Node* at = &root;
        NodeChain chain;
        for (QChar c : links) {
            at = add(*at, node_at(0, 0, 10, 10));
            if (c == 'n') at->desc = "named";
            if (c == 'c') at->clickable = true;
            chain.push_back(at);
        }
        QCOMPARE(best_index(chain), index);
    }

    void terms_data() {
        QTest::addColumn<QString>("res_id");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms"); // "kind:term"
        // Terms come in the order id, description, text. The id loses its prefix, and runs of
        // spaces in the text shrink to one after the ends are trimmed, so "  Pay   now " is
        // searched as "Pay now".
        QTest::newRow("all three") << "app:id/total"
                                   << "Total"
                                   << "  Pay   now " << QStringList{"id:total", "desc:Total", "text:Pay now"};
        QTest::newRow("framework id") << "android:id/content"
                                      << ""
                                      << "" << QStringList{};
        QTest::newRow("48 long") << ""
                                 << "" << QString(48, 'x') << QStringList{"text:" + QString(48, 'x')};
        // The longest text searched for is 48 characters. A longer one is dropped whole and not
        // shortened.
        QTest::newRow("49 long") << ""
                                 << "" << QString(49, 'x') << QStringList{};
        // A description of digits alone, 1234, is no term, while the space in "12 34" is enough to
        // keep the text.
        QTest::newRow("digits") << ""
                                << "1234"
                                << "12 34" << QStringList{"text:12 34"};
    }
    void terms() {
        QFETCH(QString, res_id);
        QFETCH(QString, desc);
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        Node n;
        n.res_id = res_id;
        n.desc = desc;
        n.text = text;
        QStringList got;
        for (const SearchTerm& t : search_terms(n))
            got << t.kind + ":" + t.term;
        QCOMPARE(got, terms);
    }

    void project_search() {
        const QString root = sandbox_.make_folder("checkout");
        write_file("checkout/app/src/main/res/layout/cart.xml",
                   "<LinearLayout>\n  <Button\n    android:id=\"@+id/btn_checkout\"\n"
                   "    android:text=\"Check out\" />\n</LinearLayout>\n");
        write_file("checkout/app/src/main/java/Cart.kt",
                   "val b = findViewById(R.id.btn_checkout)\r\nval c = btn_checkout_old\r\n"
                   "Modifier.testTag( \"btn_checkout\" )\r\n// btn_checkout here\r\n");
        write_file("checkout/app/src/main/res/values/strings.xml",
                   "<string name=\"co\">Check out</string>\n");
        // The next three files hold the name but must stay out of the result: one lies in the
        // build folder, one in a hidden folder, and one has an extension that isn't searched.
        write_file("checkout/build/generated/R.java", "int btn_checkout = 1;\n");
        write_file("checkout/.hidden/x.kt", "btn_checkout\n");
        write_file("checkout/notes.txt", "btn_checkout\n");
        write_file("checkout/huge.kt", QByteArray(524289 - 14, ' ') + "\nbtn_checkout\n");
        write_file("checkout/limit.kt", QByteArray(524288 - 14, ' ') + "\nbtn_checkout\n");
        // A link out of the project and a loop back into it are not walked.
        write_file("outside/Leak.kt", "btn_checkout\n");
        QFile::link(sandbox_.root() + "/outside", root + "/linked_out");
        QFile::link(root + "/app", root + "/app/src/loop");

        const std::vector<SearchTerm> terms = {{"btn_checkout", "id"}, {"Check out", "text"}};
        const std::vector<Hit> hits = find_sources(root, terms);
        QStringList got;
        for (const Hit& h : hits)
            got << QStringLiteral("%1:%2 %3 %4").arg(h.path).arg(h.line).arg(h.why).arg(h.rank);
        // The order is part of the contract: rank first, then path, then line. A declared id has
        // rank 0, uses in code 1, strings 2 and bare names 3, so a small limit keeps the strongest
        // hits. Had the loop been followed, Cart.kt would show up a second time.
        QCOMPARE(got, (QStringList{
                          "app/src/main/res/layout/cart.xml:3 @+id 0",
                          "app/src/main/java/Cart.kt:1 R.id 1",
                          "app/src/main/java/Cart.kt:3 testTag 1",
                          "app/src/main/res/layout/cart.xml:4 string 2",
                          "app/src/main/res/values/strings.xml:1 string 2",
                          "app/src/main/java/Cart.kt:4 name 3",
                          "limit.kt:2 name 3",
                      }));
        // The indentation is trimmed from the hit's text.
        QCOMPARE(hits[0].text, QStringLiteral("android:id=\"@+id/btn_checkout\""));
        // The third argument caps the number of hits.
        QCOMPARE(find_sources(root, terms, 3).size(), size_t(3));
        QVERIFY(find_sources(root, {}).empty());
        // A folder that doesn't exist gives an empty result, not an error.
        QVERIFY(find_sources(root + "/missing", terms).empty());
    }

    void search_is_bounded() {
        const QString root = sandbox_.make_folder("many");
        // Twelve files with one match each, more than the default limit, which the check after the
        // loop shows to be 8.
        for (int i = 0; i < 12; ++i)
            write_file(QStringLiteral("many/f%1.kt").arg(i, 2, 10, QChar('0')), "\"Pay\"\n");
        QCOMPARE(find_sources(root, {{"Pay", "text"}}).size(), size_t(8));
        // A long line is matched on its first 400 characters only; the hit text is cut to 160.
        write_file("many/long/a.java", QByteArray(390, 'x') + " \"Pay\" " + QByteArray(300, 'y') + "\n" +
                                           QByteArray(400, 'z') + "\"Pay\"\n");
        const auto hits = find_sources(root + "/long", {{"Pay", "text"}});
        QCOMPARE(hits.size(), size_t(1));
        QCOMPARE(hits[0].text.size(), 160);
    }

    void element_block() {
        const auto root = parse_hierarchy(QString::fromUtf8(DUMP));
        const NodeChain chain = chain_at(root.get(), 150, 300);
        // Index 4 is the button and the icon at 5 is deeper still, so the chain passed on reaches
        // past the node described. The "in:" line must therefore stop before the node and not take
        // the whole chain.
        const Node& button = *chain[4];
        // A hit made by hand, so the expected block doesn't depend on the project search.
        const std::vector<Hit> hits = {
            {"res/layout/cart.xml", 3, "android:id=\"@+id/btn_checkout\"", "@+id", 0}};
        // The size is worked out from the bounds: 500 - 100 = 400 by 380 - 220 = 160.
        QCOMPARE(describe(button, chain, hits, "Pixel 7"),
                 QStringLiteral("**Element on the Android screen**\n"
                                "`android.widget.Button` · id `btn_checkout` · text \"Check out\"\n"
                                "bounds [100,220][500,380] (400×160) · clickable · disabled · package "
                                "`com.shop.app` · Pixel 7\n"
                                "in: FrameLayout › FrameLayout › RecyclerView #list › LinearLayout\n"
                                "\n"
                                "Named in the project at:\n"
                                "- `res/layout/cart.xml:3` (@+id) — `android:id=\"@+id/btn_checkout\"`"));
        // The first link has no "in:" line; a framework id shows whole; no hits says so.
        const Node& frame = *chain[0];
        // The chain holds just the node itself, so there is nothing around it to name, and with no
        // device name given that part is left out.
        const QString block = describe(*chain[1], {chain[1]}, {});
        // The id is shown whole here, although id_name() is empty for a framework id.
        QCOMPARE(block.split('\n').at(1),
                 QStringLiteral("`android.widget.FrameLayout` · id `android:id/content`"));
        QVERIFY(!block.contains("in: "));
        QVERIFY(block.endsWith("it may be a Compose node with no testTag, or drawn by a library."));
        Q_UNUSED(frame);
    }

    void long_chain_names_four_links() {
        Node root;
        Node* at = &root;
        NodeChain chain;
        for (int i = 0; i < 8; ++i) {
            at = add(*at, node_at(0, 0, 10, 10, QStringLiteral("w.L%1").arg(i)));
            chain.push_back(at);
        }
        const QStringList lines = describe(*chain.back(), chain, {}).split('\n');
        // The links are L0 to L7 and the last is the node described. Of the seven around it the
        // nearest four are named, L3 to L6, outermost first. The line has index 3, after the
        // title, the class and the bounds.
        QCOMPARE(lines.at(3), QStringLiteral("in: L3 › L4 › L5 › L6"));
    }

    void reads_the_device_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dumped");
        QTest::newRow("fast") << "" << true;
        QTest::newRow("through the dump file") << "no-tty" << true;
        // The dump fails but the screenshot is still expected, so the two reads don't depend on
        // each other.
        QTest::newRow("dump refused") << "fail" << false;
    }
    void reads_the_device() {
        QFETCH(QString, mode);
        QFETCH(bool, dumped);
        FakeAdb fake(sandbox_);
        fake.add_device("R1");
        fake.write("dev/R1/window_dump.xml", DUMP);
        fake.write("dev/R1/uiautomator", mode.toUtf8());
        const QByteArray shot = png(54, 120);
        fake.write("dev/R1/screen.png", shot);
        const auto xml = dump_hierarchy("R1", fake.adb());
        QCOMPARE(bool(xml), dumped);
        if (xml) {
            // Whatever the tool prints before or after the document must be gone: the text starts
            // with the root element and ends with its closing tag.
            QVERIFY(xml->startsWith("<hierarchy"));
            QVERIFY(xml->endsWith("</hierarchy>"));
            QVERIFY(parse_hierarchy(*xml));
        }
        // The bytes must come through unchanged, since a single converted line end would spoil a
        // PNG.
        QCOMPARE(screencap("R1", fake.adb()), std::optional<QByteArray>(shot));
        // Output that isn't a PNG counts as a failed read, so an error text can't be handed on as
        // a picture.
        fake.write("dev/R1/screen.png", "not a png");
        QVERIFY(!screencap("R1", fake.adb()));
        // No device with this serial was added, so both reads must come back empty.
        QVERIFY(!screencap("gone", fake.adb()));
        QVERIFY(!dump_hierarchy("gone", fake.adb()));
    }
};

// As the test class has Q_OBJECT in a source file, its moc output is included below it.
HD_TEST_MAIN(InspectorCoreTest)
#include "tst_inspector_core.moc"
