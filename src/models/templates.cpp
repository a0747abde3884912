/*
 * Turns a fixed table of texts into ordinary MailTemplate records, built afresh on each call, so a
 * caller may change its list without touching the table. Subjects and bodies leave here with their
 * {{...}} placeholders intact; MailTemplate::Render fills them in later.
 */
#include "models/templates.h"

#include <array>

namespace corvane::models {
namespace {

// Rows are filled by position and all five fields have the same type, so reordering the fields
// would swap texts without a compile error. A row must give all five: an omitted one becomes a
// null pointer, which must not be assigned to a std::string.
struct BuiltIn {
  const char* id;
  const char* name;
  const char* category;
  const char* subject;
  const char* body;
};

// {{项目名}} is left for the user to fill in the composer.
constexpr std::array<BuiltIn, 6> kBuiltIns = {{
      {"10000000-0000-0000-0000-000000000001", "工作周报汇报", "工作沟通",
       "【周报】{{发件人}} - {{日期}} 本周工作进展与下周计划",
       "各位好：\n\n以下为 {{日期}} 本周工作总结与下周计划，请查收：\n\n一、本周核心完成\n1. \n2. \n\n二、进行中与下周计划\n1. \n2. \n\n三、风险与需要协助\n- 暂无 / 请在此补充\n\n此致\n{{发件人}}"},
      {"10000000-0000-0000-0000-000000000002", "会议纪要与待办", "工作沟通",
       "【会议纪要】{{项目名}} 对齐会 - {{日期}}",
       "各位参会同事：\n\n感谢今天参加讨论，以下是本次会议核心结论与行动项：\n\n【会议时间】{{日期}}\n【核心结论】\n1. \n2. \n\n【行动项（Action Items）】\n- [ ] 负责人：___ | 事项：___ | 截止日期：___\n- [ ] 负责人：___ | 事项：___ | 截止日期：___\n\n如有遗漏或补充，欢迎直接回复本邮件。\n\nBest regards,\n{{发件人}}"},
      {"10000000-0000-0000-0000-000000000003", "商务合作跟进", "商务合作",
       "关于 {{项目名}} 合作方案沟通与后续安排",
       "{{收件人}} 您好：\n\n非常感谢此前愉快的沟通！附件/下文为您整理的 {{项目名}} 合作方案与报价说明，供您内部评估参考：\n\n- 合作亮点：\n- 预计排期：\n\n不知您本周哪天方便，我们可以约 20 分钟线上会议进一步确认细节？期待您的回复！\n\n祝商祺\n{{发件人}}"},
      {"10000000-0000-0000-0000-000000000004", "请假 / 调休申请", "行政办公",
       "【请假申请】{{发件人}} - {{日期}}",
       "主管您好：\n\n因个人事宜，现申请休假/调休，具体安排如下：\n\n- 请假类型：年假 / 调休 / 事假\n- 起止时间：____年__月__日 至 ____年__月__日（共 __ 天）\n- 工作交接：期间常规事项已同步交接给 ____，紧急事务可通过手机/微信联系。\n\n望批准，感谢！\n\n{{发件人}}"},
      {"10000000-0000-0000-0000-000000000005", "面试邀约 / 感谢跟进", "求职招聘",
       "感谢安排面试与后续沟通 - {{发件人}}",
       "{{收件人}} 您好：\n\n非常感谢今天抽出宝贵时间与我交流，通过本次沟通我对贵团队的业务方向与技术文化有了更深入的了解，也更加期待有机会加入团队贡献价值。\n\n如后续需要补充作品集、代码或任何资料，请随时告知。祝您工作顺利！\n\n此致\n{{发件人}}"},
      {"10000000-0000-0000-0000-000000000006", "English Follow-Up", "English",
       "Quick Follow-Up: {{项目名}}",
       "Hi {{收件人}},\n\nHope your week is going well. I'm writing to briefly follow up on {{项目名}} and check if you need any additional details from our side.\n\nPlease let me know a convenient time to connect if you'd like to walk through the next steps together.\n\nBest regards,\n{{发件人}}"},
}};

}  // namespace

std::vector<MailTemplate> BuiltInTemplates() {
  // One clock reading serves the whole list, so no template looks newer than another or updated
  // since its creation. A later call takes a new reading, so match built-ins across calls by ID,
  // not with operator==, which also compares the times.
  const Time now = Time::Now();
  std::vector<MailTemplate> out;
  out.reserve(kBuiltIns.size());
  for (const BuiltIn& b : kBuiltIns) {
    MailTemplate t;
    // The IDs are literals, so they stay the same from call to call.
    t.ID = b.id;
    t.Name = b.name;
    t.Category = b.category;
    t.Subject = b.subject;
    t.Body = b.body;
    t.IsBuiltIn = true;
    t.CreatedAt = now;
    t.UpdatedAt = now;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace corvane::models
