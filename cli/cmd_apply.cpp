// chengji-cli apply: the settings window's "应用" without the window. With
// --subjects exactly the listed subjects are ticked, in that order, as clicks
// on the check boxes would do, so the rebuilt summary has them in that order;
// sys.ini keeps only the choices, and every later command reads them in the
// fixed order. Every option not given keeps what sys.ini holds; then the apply
// stores everything and rebuilds 汇总成绩.xls. All arguments and the kept
// settings are checked before anything is written.
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "app/settings_commands.h"
#include "settings/settings_file.h"
#include "workbooks/summary.h"

namespace cj::cli {

namespace {

const char kUsage[] =
    "用法：chengji-cli [--dir 文件夹] apply [--subjects 语文,数学,…] [--full-mark 科目=分数 …]\n"
    "                                       [--classes 班级数] [--top 前N1,前N2] [--margin 分数]\n"
    "  --subjects   要处理的学科，从 语文 数学 英语 物理 思品 历史 地理 生物 化学 中选；\n"
    "               重建的汇总表中各科按给出的顺序排列，而之后的每条命令（如 sheet、process）\n"
    "               和桌面程序每次启动时一样，按上面的固定顺序取用学科\n"
    "  --full-mark  各科满分，如 语文=120 数学=120；可给多个，也可重复此选项\n"
    "  --classes    班级数（0 到 251）\n"
    "  --top        两个前N名，如 70,140\n"
    "  --margin     临界分差：临界生表列出总分在各条线上下这么多分之内的学生（空为 10）\n"
    "没有给出的设置保持 sys.ini 中的值；班级数、两个前N名和所选学科的满分都必须有值。\n"
    "usage: chengji-cli [--dir DIR] apply [--subjects S1,S2,...] [--full-mark SUBJECT=MARK ...]\n"
    "                                     [--classes N] [--top N1,N2] [--margin POINTS]\n"
    "The rebuilt summary has the subjects in the order given to --subjects; every later\n"
    "command (sheet, process, ...) takes them in the fixed order above, as every start\n"
    "of the desktop program does. --margin: how far below or above a line of 总分 a\n"
    "student is listed on the 临界生 sheet (empty: 10). The class count, both cut-offs\n"
    "and the full mark of every chosen subject must be set.\n";

// Every command-line problem ends here, before sys.ini is loaded or anything is written: the
// problem text, then the whole usage on stderr, and exit code 2 (kExitUsage).
int Usage(const std::string& problem) {
    std::cerr << "chengji-cli apply：" << problem << "\n" << kUsage;
    return kExitUsage;
}

// True only for 1 to maxDigits ASCII digits, with no sign, blank or decimal point: "" and "-5"
// fail and "007" passes. With maxDigits 6 the largest value is 999999, so the std::stoi call in
// Parse cannot overflow or throw.
bool IsWholeNumber(const std::string& text, size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name counts only if it is one of StartupSubjectOrder's names, compared byte for byte, so a
// name with surrounding blanks fails.
bool IsSubject(const std::string& name) {
    const auto& all = StartupSubjectOrder();
    return std::find(all.begin(), all.end(), name) != all.end();
}

// Splits at "," and at the full-width "，".
std::vector<std::string> SplitList(const std::string& text) {
    // Starts with one empty part, so text without a separator gives one part and each separator
    // opens the next: "70,140" gives {"70","140"}, "70," gives {"70",""} and "" gives {""}.
    std::vector<std::string> parts{""};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',') {
            parts.emplace_back();
        } else if (text.compare(i, 3, "，") == 0) {
            parts.emplace_back();
            i += 2;
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

// An unset optional means the option was not given, so the form keeps the sys.ini value. fullMarks
// holds only the subjects named; a subject given twice keeps its last mark.
struct ApplyOptions {
    std::optional<std::vector<std::string>> subjects;
    std::map<std::string, std::string> fullMarks;
    std::optional<std::string> classes;
    std::optional<std::pair<std::string, std::string>> top;
    std::optional<std::string> margin;
};

// Reads the options; an error text when the command line is wrong.
std::optional<std::string> Parse(const std::vector<std::string>& args, ApplyOptions& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // "--name=value" is split at its first '='. The value may then be empty ("--margin=" gives
        // ""), which is not the same as a missing value.
        if (size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Uses the inline value, else the next argument unless it starts with "--", moving i past
        // it. So "--top -5" takes "-5" as the value and leaves it for the checks below. nullopt
        // means the option has no value.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size() && !args[i + 1].starts_with("--")) return args[++i];
            return std::nullopt;
        };
        if (name == "--subjects") {
            auto v = value();
            if (!v) return "--subjects 后面缺少学科列表";
            std::vector<std::string> list;
            // An empty list (--subjects "" or --subjects=) unticks every subject. SplitList is
            // skipped here because it would return one empty name, which IsSubject rejects.
            if (!v->empty()) list = SplitList(*v);
            for (const std::string& s : list) {
                if (!IsSubject(s)) return "“" + s + "”不是可以选择的学科";
                // Counts over the whole list, so "语文,语文" is refused at its first entry.
                if (std::count(list.begin(), list.end(), s) > 1) return "学科“" + s + "”重复";
            }
            out.subjects = list;
        } else if (name == "--full-mark") {
            std::vector<std::string> pairs;
            if (inlineValue) pairs.push_back(*inlineValue);
            // Without an inline value, every following argument up to the next option is a pair,
            // so "--full-mark 语文=120 数学=120" gives two. "--full-mark=语文=120" reads only "语文=120",
            // split again at its first '='.
            while (!inlineValue && i + 1 < args.size() && !args[i + 1].starts_with("--"))
                pairs.push_back(args[++i]);
            if (pairs.empty()) return "--full-mark 后面缺少 科目=分数";
            for (const std::string& p : pairs) {
                size_t eq = p.find('=');
                if (eq == std::string::npos) return "“" + p + "”不是 科目=分数 的形式";
                std::string subject = p.substr(0, eq), mark = p.substr(eq + 1);
                if (!IsSubject(subject)) return "“" + subject + "”不是可以选择的学科";
                // An empty mark empties the box; six digits keep the total in range.
                if (!mark.empty() && !IsWholeNumber(mark, 6))
                    return "“" + subject + "”的满分“" + mark + "”不是不超过六位的整数";
                out.fullMarks[subject] = mark;
            }
        } else if (name == "--classes") {
            auto v = value();
            if (!v) return "--classes 后面缺少班级数";
            // IsWholeNumber runs first, so std::stoi only ever sees one to six digits; the upper
            // bound is kMaxSummaryClasses.
            if (!IsWholeNumber(*v, 6) || std::stoi(*v) > kMaxSummaryClasses)
                return "班级数“" + *v + "”无效：必须是 0 到 " + std::to_string(kMaxSummaryClasses) +
                       " 之间的整数";
            out.classes = *v;
        } else if (name == "--top") {
            auto v = value();
            if (!v) return "--top 后面缺少 前N1,前N2";
            std::vector<std::string> parts = SplitList(*v);
            // Exactly one separator is allowed. Either part may be empty, which empties that box
            // and leaves the judgement to CheckSettingsForm.
            if (parts.size() != 2) return "--top 需要两个数，用逗号隔开，如 70,140";
            for (const std::string& n : parts)
                if (!n.empty() && !IsWholeNumber(n, 6))
                    return "前N名“" + n + "”不是不超过六位的整数";
            out.top = std::make_pair(parts[0], parts[1]);
        } else if (name == "--margin") {
            auto v = value();
            if (!v) return "--margin 后面缺少临界分差";
            // MarginValue alone decides what a valid margin is; the form keeps the text as typed,
            // not the number.
            if (!MarginValue(*v)) return "临界分差“" + *v + "”不是大于 0 的数";
            out.margin = *v;
        } else {
            // Positional arguments land here too, since apply takes none.
            return "未知的参数“" + args[i] + "”";
        }
    }
    return std::nullopt;
}

}  // namespace

int CmdApply(Context& ctx, const std::vector<std::string>& args) {
    // --help anywhere wins, even beside a bad option, because it is looked for before Parse runs.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << kUsage;
        return kExitOk;
    }
    ApplyOptions options;
    if (auto problem = Parse(args, options)) return Usage(*problem);

    // The form starts from sys.ini as the settings window would load it. stored keeps that copy
    // because form.ticked is rewritten below, and the unticking loop needs the original ticks.
    SettingsForm form = LoadSettingsWindow(ctx.state);
    const SettingsForm stored = form;  // the ticks as sys.ini holds them
    if (options.subjects) {
        // Everything is unticked first, so the form checked below holds exactly the listed ticks.
        for (const std::string& s : StartupSubjectOrder()) form.ticked[s] = false;
        for (const std::string& s : *options.subjects) form.ticked[s] = true;
    }
    for (const auto& [subject, mark] : options.fullMarks) form.fullMarkText[subject] = mark;
    if (options.classes) form.classCountText = *options.classes;
    if (options.top) std::tie(form.topN1Text, form.topN2Text) = *options.top;
    if (options.margin) form.marginText = *options.margin;
    // The whole form, sys.ini's kept values included, is checked before the
    // clicks below store anything.
    if (Status st = CheckSettingsForm(ctx.state.AppDir, form); !st.ok()) {
        ctx.messages.ShowMessage(st.error().message, MessageIcon::Warning);
        return kExitFailure;
    }

    if (options.subjects) {
        // Clear every ticked subject, then tick the listed ones in order: each
        // tick appends, so SelectedSubjects ends up in the listed order.
        auto& list = ctx.state.SelectedSubjects;
        // A subject is toggled off while sys.ini had it ticked or its name is still found in
        // SelectedSubjects. ticked is cleared after the first call, so later rounds depend only on
        // the list.
        for (const std::string& s : StartupSubjectOrder()) {
            const auto tick = stored.ticked.find(s);
            bool ticked = tick != stored.ticked.end() && tick->second;
            while (ticked || std::find(list.begin(), list.end(), s) != list.end()) {
                if (Status st = ToggleSubject(ctx.state, s, false); !st.ok()) {
                    ctx.messages.ShowMessage(st.error().message, MessageIcon::Warning);
                    return kExitFailure;
                }
                ticked = false;
            }
        }
        // Ticks follow the order given to --subjects. The first failing toggle ends the command
        // with its message and exit code 1.
        for (const std::string& s : *options.subjects) {
            if (Status st = ToggleSubject(ctx.state, s, true); !st.ok()) {
                ctx.messages.ShowMessage(st.error().message, MessageIcon::Warning);
                return kExitFailure;
            }
        }
    }

    // ApplySettings is given the form, the labels and ctx.messages; here only the exit code is
    // decided. The labels it has filled are then printed as the main window would show them.
    if (!ApplySettings(ctx.state, form, ctx.labels, ctx.messages).ok()) return kExitFailure;
    std::cout << "处理的学科：" << ctx.labels.subjectList << "\n"
              << "处理的班级数：" << ctx.labels.classCount << "\n"
              << "成绩项目：" << ctx.labels.topN << "\n"
              << "汇总表已重新生成：" << PathText(SummaryWorkbookPath(ctx.state.AppDir)) << "\n";
    return kExitOk;
}

}  // namespace cj::cli
