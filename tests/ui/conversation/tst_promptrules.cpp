/*
 * Checks the rules behind the permission prompts and the message composer, apart from any window.
 * The first half covers prompts: which answer a choice sends, which kind of prompt a tool gets,
 * how clicks and typing add up to the answers of a question, and the short texts shown. The second
 * half covers the composer: what is sent, what Tab fills in, which placeholder and mode appear,
 * and when it is there at all. sent() turns an answer into JSON text, so field order and left-out
 * fields are compared too.
 */
#include "ui/conversation/ComposerRules.h"
#include "ui/conversation/LineDiff.h"
#include "ui/conversation/PromptRules.h"

#include <QTest>

using namespace PromptRules;

// Lets an optional string be a column of a test table; the macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// An answer as the fields it sends, in the command's order.
QString sent(const Answer& a)
{
    // Json keeps the order of insertion: feedback is expected before autoApproveEdits, which
    // sorted keys would turn round. So the order of the lines below is part of the test.
    Json j = Json::object();
    j["allow"] = a.allow;
    if (a.denyMessage)
        j["denyMessage"] = a.denyMessage->toStdString();
    if (a.feedback)
        j["feedback"] = a.feedback->toStdString();
    // This asks whether the optional is set, not whether it is true: a set false would be written
    // as false, an unset one leaves no field.
    if (a.autoApproveEdits)
        j["autoApproveEdits"] = *a.autoApproveEdits;
    if (a.clearContext)
        j["clearContext"] = *a.clearContext;
    if (a.answers)
        j["answers"] = *a.answers;
    return QString::fromStdString(j.dump());
}

} // namespace

class TestPromptRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data()
    {
        // The answers are built and turned into text while the table is filled, so outcomes() only
        // compares two strings.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");

        QTest::newRow("generic allow") << sent(allow()) << R"({"allow":true})";
        QTest::newRow("generic deny")
            << sent(deny()) << R"({"allow":false,"denyMessage":"Denied by user"})";
        QTest::newRow("approve, no feedback")
            << sent(approveEdit("", false)) << R"({"allow":true})";
        QTest::newRow("approve with feedback, not trimmed")
            << sent(approveEdit("  ok ", false)) << R"({"allow":true,"feedback":"  ok "})";
        QTest::newRow("approve all edits")
            << sent(approveEdit("fine", true))
            << R"({"allow":true,"feedback":"fine","autoApproveEdits":true})";
        QTest::newRow("deny with feedback")
            << sent(denyChange("use tabs"))
            << R"({"allow":false,"denyMessage":"use tabs","feedback":"use tabs"})";
        QTest::newRow("deny without feedback")
            << sent(denyChange("")) << R"({"allow":false,"denyMessage":"Denied by user"})";
        // Only an empty string falls back to the fixed message; spaces are sent as they are.
        // planChange() differs, as it trims first.
        QTest::newRow("deny with spaces only counts as feedback")
            << sent(denyChange("  ")) << R"({"allow":false,"denyMessage":"  ","feedback":"  "})";
        QTest::newRow("write allow") << sent(allowWrite("x")) << R"({"allow":true,"feedback":"x"})";
        // Options count from 1. The first two clear the context and the odd ones set
        // autoApproveEdits: 1 does both, 2 only clears, 3 only approves, 4 does neither.
        QTest::newRow("plan 1") << sent(planOption(1))
                                << R"({"allow":true,"autoApproveEdits":true,"clearContext":true})";
        QTest::newRow("plan 2") << sent(planOption(2)) << R"({"allow":true,"clearContext":true})";
        QTest::newRow("plan 3") << sent(planOption(3))
                                << R"({"allow":true,"autoApproveEdits":true})";
        QTest::newRow("plan 4") << sent(planOption(4)) << R"({"allow":true})";
        // planChange() returns an optional, which may be read here because the text is not blank.
        // It sets no feedback field, unlike denyChange().
        QTest::newRow("plan change, trimmed")
            << sent(*planChange("  less  ")) << R"({"allow":false,"denyMessage":"less"})";
        // A braced list of pairs that start with a string becomes a JSON object, here with the
        // question as key.
        QTest::newRow("answers") << sent(submitAnswers(Json{{"Q?", "A"}}))
                                 << R"({"allow":true,"answers":{"Q?":"A"}})";
        QTest::newRow("skip") << sent(skipQuestions())
                              << R"({"allow":false,"denyMessage":"Skipped by user"})";
    }

    void outcomes()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QCOMPARE(answer, expected);
    }

    void blankPlanChangeSendsNothing()
    {
        // A null string and one of white space alone both give no answer at all, so there is
        // nothing to send.
        QVERIFY(!planChange(QString()));
        QVERIFY(!planChange(QStringLiteral(" \n\t ")));
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("kind");
        QTest::newRow("plan") << "ExitPlanMode"
                              << "plan";
        QTest::newRow("question") << "AskUserQuestion"
                                  << "question";
        QTest::newRow("edit") << "Edit"
                              << "edit";
        QTest::newRow("write") << "Write"
                               << "write";
        // A tool name that merely contains Edit does not get the edit prompt.
        QTest::newRow("notebook edits are generic") << "NotebookEdit"
                                                    << "generic";
        QTest::newRow("bash") << "Bash"
                              << "generic";
    }

    void kinds()
    {
        QFETCH(QString, tool);
        // QTEST reads the named column with the type of its first argument, so that type and the
        // column's must be the same.
        QTEST(kindName(kindOf(tool)), "kind");
    }

    // Clicks and typing on one question, then what it answers. Steps: "click:LABEL",
    // "other:TEXT" (typing into Other), "clickother".
    void questions_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("answer");

        QTest::newRow("single: one option") << false << QStringList{"click:A"} << true << "A";
        QTest::newRow("single: another click replaces")
            << false << QStringList{"click:A", "click:B"} << true << "B";
        QTest::newRow("single: clicking again keeps it")
            << false << QStringList{"click:A", "click:A"} << true << "A";
        // Options and Other exclude each other in a single choice, so B takes the place of the
        // typed text.
        QTest::newRow("single: typed Other, then an option empties Other")
            << false << QStringList{"other:mine", "click:B"} << true << "B";
        QTest::newRow("single: typing selects Other")
            << false << QStringList{"click:A", "other:  mine  "} << true << "mine";
        // Selected and answered are two things: with blank text Other stays chosen, but the
        // question is still open.
        QTest::newRow("single: blank Other keeps Other selected but unanswered")
            << false << QStringList{"other:x", "other:  "} << false << "";
        QTest::newRow("single: Other row clicked with no text")
            << false << QStringList{"clickother"} << false << "";
        // The parts are joined in the order they were chosen, and Other takes its place when it is
        // first typed into.
        QTest::newRow("multi: in selection order with Other in its place")
            << true << QStringList{"click:A", "other:mine", "click:B"} << true << "A, mine, B";
        // After three steps the order is A, mine, B. The fourth takes A out and the fifth puts it
        // at the end: mine, B, A.
        QTest::newRow("multi: deselect and select again moves to the end")
            << true << QStringList{"click:A", "other:mine", "click:B", "click:A", "click:A"} << true
            << "mine, B, A";
        // Blank text takes Other out here, where a single choice would keep it, so A alone remains
        // as a full answer.
        QTest::newRow("multi: blank Other drops Other")
            << true << QStringList{"click:A", "other:x", "other: "} << true << "A";
        // The click already chose Other; typing must neither add it twice nor switch it off, and
        // the later text xy replaces x.
        QTest::newRow("multi: typing after clicking Other keeps one Other")
            << true << QStringList{"clickother", "other:x", "other:xy"} << true << "xy";
        QTest::newRow("multi: everything deselected")
            << true << QStringList{"click:A", "click:A"} << false << "";
        QTest::newRow("nothing chosen") << false << QStringList{} << false << "";
    }

    void questions()
    {
        QFETCH(bool, multi);
        QFETCH(QStringList, steps);
        QFETCH(bool, answered);
        QFETCH(QString, answer);
        QuestionState state(1);
        for (const QString& step : steps) {
            // Both prefixes are six characters long, hence mid(6). "clickother" lacks the colon
            // and so reaches the last branch, which clicks the Other row by its member name.
            if (step.startsWith(QLatin1String("click:")))
                state.click(0, step.mid(6), multi);
            else if (step.startsWith(QLatin1String("other:")))
                state.setOtherText(0, step.mid(6), multi);
            else
                state.click(0, QLatin1String(OtherMember), multi);
        }
        QCOMPARE(state.isAnswered(0), answered);
        QCOMPARE(state.allAnswered(), answered);
        if (answered) {
            // Answers are keyed by the question's text, so that is the one field the question
            // needs here.
            const QList<Json> qs{Json{{"question", "Which?"}}};
            QCOMPARE(QString::fromStdString(state.answers(qs).dump()),
                     QString::fromStdString(Json{{"Which?", answer.toStdString()}}.dump()));
        }
    }

    void singleOptionEmptiesOther()
    {
        QuestionState state(1);
        state.setOtherText(0, QStringLiteral("mine"), false);
        state.click(0, QStringLiteral("B"), false);
        // The table above can only see that Other is no longer in the answer; this checks that its
        // text is gone as well.
        QCOMPARE(state.otherText(0), QString());
    }

    void severalQuestions()
    {
        const QList<Json> qs{Json{{"question", "First?"}}, Json{{"question", "Second?"}},
                             Json{{"question", "First?"}}};
        QuestionState state(3);
        state.click(0, QStringLiteral("a"), false);
        // One answer of three is not enough; each index needs its own, even where the question
        // text is the same.
        QVERIFY(!state.allAnswered());
        state.click(1, QStringLiteral("b"), true);
        state.click(2, QStringLiteral("c"), false);
        QVERIFY(state.allAnswered());
        // The later equal question text wins, keeping its first place.
        QCOMPARE(QString::fromStdString(state.answers(qs).dump()),
                 QStringLiteral(R"({"First?":"c","Second?":"b"})"));
        // With no questions there is nothing left open, so allAnswered() is true and the answers
        // are an empty object.
        QCOMPARE(QString::fromStdString(QuestionState(0).answers({}).dump()), "{}");
        QVERIFY(QuestionState(0).allAnswered());
    }

    void questionTexts()
    {
        QCOMPARE(questionTitle(1), "Claude has a question");
        QCOMPARE(questionTitle(3), "Claude has 3 questions");
        QCOMPARE(questionTabLabel(Json{{"header", "Auth"}}, 0), "Auth");
        // Without a header, or with an empty one, the tab shows its number counted from 1: index 1
        // gives Q2, index 2 gives Q3.
        QCOMPARE(questionTabLabel(Json{{"question", "x"}}, 1), "Q2");
        QCOMPARE(questionTabLabel(Json{{"header", ""}}, 2), "Q3");
        const Json input =
            Json::parse(R"({"questions":[{"question":"a"},"junk",{"question":"b"}]})");
        // The entry that is not an object is skipped, so two of three remain.
        QCOMPARE(questionsOf(input).size(), 2);
        // A value that is not an array gives an empty list instead of an exception.
        QVERIFY(questionsOf(Json::parse(R"({"questions":"no"})")).isEmpty());
    }

    void detail_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("detail");

        // The JSON holds a backslash, a line feed and two spaces. The white space shrinks to one
        // space, while the backslash stays.
        QTest::newRow("bash on one line") << "Bash"
                                          << R"({"command":"ls \\\n  -la","description":"x"})"
                                          << "ls \\ -la";
        QTest::newRow("read") << "Read"
                              << R"({"file_path":"/a/b.txt"})"
                              << "/a/b.txt";
        QTest::newRow("grep") << "Grep"
                              << R"({"pattern":"foo","path":"src"})"
                              << "pattern: foo, path: src";
        // The label stays when the value is missing, but without a space at the end.
        QTest::newRow("grep without path") << "Grep"
                                           << R"({"pattern":"foo"})"
                                           << "pattern: foo, path:";
        QTest::newRow("glob") << "Glob"
                              << R"({"pattern":"*.h"})"
                              << "pattern: *.h";
        QTest::newRow("web fetch") << "WebFetch"
                                   << R"({"url":"https://x.y"})"
                                   << "https://x.y";
        QTest::newRow("web search") << "WebSearch"
                                    << R"({"query":"qt"})"
                                    << "qt";
        QTest::newRow("skill with args") << "Skill"
                                         << R"({"skill":"pdf","args":"a.pdf"})"
                                         << "pdf a.pdf";
        QTest::newRow("skill without args") << "Skill"
                                            << R"({"skill":"pdf"})"
                                            << "pdf";
        QTest::newRow("task prompt when no description") << "Task"
                                                         << R"({"prompt":"do it"})"
                                                         << "do it";
        QTest::newRow("a number is text") << "Bash"
                                          << R"({"command":42})"
                                          << "42";
        QTest::newRow("missing field") << "Read"
                                       << R"({})"
                                       << "";
        // Null and empty values are passed over and do not count. So c and d are the first two, d
        // written as JSON, and e is not shown.
        QTest::newRow("other: first two fields with a value")
            << "mcp__srv__do"
            << R"({"a":null,"b":"","c":"one","d":{"k":[1,2]},"e":"three"})"
            << R"(one | {"k":[1,2]})";
        // The cut comes before the dots are added, so the result is 103 characters long.
        QTest::newRow("other: long values cut to 100 with three dots")
            << "Other" << QStringLiteral(R"({"v":"%1"})").arg(QString(120, u'x'))
            << QString(100, u'x') + "...";
        QTest::newRow("other: no fields") << "Other"
                                          << R"({})"
                                          << "";
    }

    void detail()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QTEST(detailLine(tool, Json::parse(input.toStdString())), "detail");
    }

    void texts()
    {
        QCOMPARE(pendingBanner(1), QString());
        QCOMPARE(pendingBanner(3), "3 permission requests pending");
        // A line feed at the end starts one more, empty line, the same count that LineDiff works
        // with.
        QCOMPARE(contentLines(QStringLiteral("a\nb\n")).size(), 3);
        QCOMPARE(contentLines(QString()).size(), 1);
        QCOMPARE(lineCountText(1), "1 line");
        QCOMPARE(lineCountText(3), "3 lines");
        QCOMPARE(shownLine(QString()), QString(QChar(0x00A0)));
        QCOMPARE(planOptions().size(), 4);
        // The list counts from 0 while planOption() counts from 1, so entry 1 here belongs to
        // planOption(2), which clears the context but does not set autoApproveEdits.
        QCOMPARE(planOptions()[1].label, "Yes, clear context & manually approve edits");
    }

    // A re-indented line must not read the same on both sides of the diff.
    void diffLinesKeepTheirWhiteSpace_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("added");
        const QString nbsp(QChar(0x00A0));
        QTest::newRow("re-indented") << "  return x;"
                                     << "    return x;";
        QTest::newRow("tab for spaces") << "    if (a)"
                                        << "\tif (a)";
        QTest::newRow("inner run") << "a = b"
                                   << "a  =  b";
        QTest::newRow("trailing spaces") << "x;"
                                         << "x;  ";
    }

    void diffLinesKeepTheirWhiteSpace()
    {
        QFETCH(QString, removed);
        QFETCH(QString, added);
        const QList<LineDiff::Line> lines = LineDiff::diff(removed, added);
        // Each pair is one line against another, so the diff is one removed line followed by one
        // added. The size is checked before the two are indexed.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(shownLine(lines[0].text), removed);
        QCOMPARE(shownLine(lines[1].text), added);
        QCOMPARE(shownLine(QString()), QString(QChar(0x00A0))); // an empty line keeps its height
    }

    // The composer's keys and texts.
    void submission_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("enabled");
        // An unset optional means that nothing is sent, which differs from sending an empty
        // string.
        QTest::addColumn<std::optional<QString>>("sent");
        using O = std::optional<QString>;
        QTest::newRow("trimmed") << "  fix it \n" << true << O("fix it");
        QTest::newRow("inner line breaks stay") << "a\nb" << true << O("a\nb");
        QTest::newRow("blank") << "   " << true << O();
        QTest::newRow("empty") << "" << true << O();
        QTest::newRow("disabled") << "go" << false << O();
    }

    void submission()
    {
        QFETCH(QString, input);
        QFETCH(bool, enabled);
        QTEST(ComposerRules::submission(input, enabled), "sent");
    }

    void tabFill_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("suggestion");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::optional<QString>>("filled");
        using O = std::optional<QString>;
        QTest::newRow("fills an empty input") << "" << O("Run tests") << true << O("Run tests");
        QTest::newRow("one typed character") << "x" << O("Run tests") << true << O();
        QTest::newRow("no suggestion") << "" << O() << true << O();
        QTest::newRow("disabled") << "" << O("Run tests") << false << O();
    }

    void tabFill()
    {
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, suggestion);
        QFETCH(bool, enabled);
        QTEST(ComposerRules::tabFill(input, suggestion, enabled), "filled");
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hasMessages");
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("shown");
        // Before the first message the suggestion is ignored, even though one is set.
        QTest::newRow("new session") << "idle" << false << "Ignored"
                                     << "What would you like Claude to do?"
                                     << "What would you like Claude to do?";
        QTest::newRow("follow-up") << "idle" << true << ""
                                   << "Send a follow-up message..."
                                   << "Send a follow-up message...";
        QTest::newRow("suggestion shown") << "idle" << true << "Run the tests"
                                          << "Send a follow-up message..."
                                          << "Run the tests";
        // The suggestion is still set but gives way while a response is awaited.
        QTest::newRow("running hides the suggestion") << "running" << true << "Run the tests"
                                                      << "Waiting for response..."
                                                      << "Waiting for response...";
        QTest::newRow("waiting") << "waiting_permission" << true << ""
                                 << "Waiting for response..."
                                 << "Waiting for response...";
        // A crashed CLI or companion leaves a conversation that goes on with the next message.
        QTest::newRow("errored") << "errored" << true << ""
                                 << "Send a follow-up message..."
                                 << "Send a follow-up message...";
        QTest::newRow("stopped") << "stopped" << true << ""
                                 << "Send a follow-up message..."
                                 << "Send a follow-up message...";
    }

    void placeholders()
    {
        QFETCH(QString, status);
        QFETCH(bool, hasMessages);
        QFETCH(QString, suggestion);
        Session session;
        // The parsed status is read without a check, so a row must use a known name.
        session.status = *SessionStatuses::parse(status);
        // A default message will do, since only its presence counts. The same fact goes to
        // placeholder() as an argument.
        if (hasMessages)
            session.messages.append(std::make_shared<const Message>());
        if (!suggestion.isEmpty())
            session.suggestion = suggestion;
        const QString placeholder = ComposerRules::placeholder(session.status, hasMessages);
        QTEST(placeholder, "placeholder");
        QTEST(ComposerRules::shownPlaceholder(QString(), placeholder,
                                              ComposerRules::suggestion(session)),
              "shown");
        // Once something is typed the plain placeholder is given back, whatever the suggestion.
        QCOMPARE(ComposerRules::shownPlaceholder(QStringLiteral("x"), placeholder,
                                                 ComposerRules::suggestion(session)),
                 placeholder);
    }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        // The modes go round in a ring: default, plan, auto-accept and back to default. The mode
        // called default is labelled Manual.
        QTest::newRow("manual") << "default"
                                << "plan"
                                << "Manual"
                                << "text";
        QTest::newRow("plan") << "plan"
                              << "auto-accept"
                              << "Plan"
                              << "teal-400";
        QTest::newRow("auto-accept wraps") << "auto-accept"
                                           << "default"
                                           << "Auto-Accept"
                                           << "purple-400";
        // A mode outside the ring is treated like default in its label and colour, but its next
        // mode is default, not plan.
        QTest::newRow("unknown goes to default") << "bypass"
                                                 << "default"
                                                 << "Manual"
                                                 << "text";
    }

    void modes()
    {
        QFETCH(QString, mode);
        QTEST(ComposerRules::nextMode(mode), "next");
        QTEST(ComposerRules::modeLabel(mode), "label");
        QTEST(ComposerRules::modeColourName(mode), "colour");
    }

    void composerShown_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("interrupts");
        QTest::addColumn<bool>("takesMessages");
        // In no row are interrupts and takesMessages both true: the composer either interrupts or
        // takes a message, and when completed it does neither.
        QTest::newRow("idle") << "idle" << false << true << false << true;
        QTest::newRow("running") << "running" << false << true << true << false;
        QTest::newRow("waiting, queue empty")
            << "waiting_permission" << false << true << true << false;
        // A queued request hides the composer, but the status alone decides whether it interrupts,
        // so that stays true.
        QTest::newRow("waiting with a request")
            << "waiting_permission" << true << false << true << false;
        QTest::newRow("completed") << "completed" << false << false << false << false;
        // The conversation outlives a crashed CLI or companion.
        QTest::newRow("errored") << "errored" << false << true << false << true;
        QTest::newRow("stopped") << "stopped" << false << true << false << true;
    }

    void composerShown()
    {
        QFETCH(QString, status);
        QFETCH(bool, queued);
        Session session;
        session.status = *SessionStatuses::parse(status);
        if (queued)
            session.permissionRequests.append(PermissionRequest{"r1", "Bash", Json::object()});
        QTEST(ComposerRules::composerShown(session), "shown");
        // These two take just the status; composerShown() needs the whole session because it also
        // depends on the queue.
        QTEST(ComposerRules::interrupts(session.status), "interrupts");
        QTEST(ComposerRules::enabled(session.status), "takesMessages");
    }
};

// No application object exists during these tests, so the rules have to work without one.
QTEST_APPLESS_MAIN(TestPromptRules)
#include "tst_promptrules.moc"
