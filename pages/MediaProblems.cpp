/*
 * Builds the message in two passes, roots the scan passed over first and damaged media after them,
 * and joins the lines without a trailing line break.
 */
#include "pages/MediaProblems.h"

#include "settings/LangText.h"

#include <QStringList>

QString DescribeUnreadableMedia(const std::vector<drives::UnusableRoot>& unusable,
                                const std::vector<std::string>& damaged)
{
    QStringList lines;
    for (const drives::UnusableRoot& u : unusable) {
        // Every problem other than Missing gets the "not a recorder" text, so a new RootProblem
        // value would land there too.
        const char* key = u.problem == drives::RootProblem::Missing ? LangKey("MessageMediumMissing")
                                                                      : LangKey("MessageMediumNotRecorder");
        lines << GetLangText(key) + QString::fromStdString(u.root);
    }
    for (const std::string& root : damaged)
        lines << GetLangText("MessageMediumIndexDamaged") + QString::fromStdString(root);
    return lines.join('\n');
}
