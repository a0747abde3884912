/*
 * Turns fixed seed tables into account, folder and message models and writes them through a
 * MailStore. SeedDemoWorkspace first looks for a demo account, then reads the clock once and hands
 * that time to SeedMail, which writes accounts, then folders, then messages. The Build functions
 * do no I/O; they join the tables by account id and by the folder identifiers derived from it, so
 * those strings must agree across the tables. The message builder also depends on the order of its
 * seeds, as it adds attachments by position. Dates are stored in the seeds as ages and become
 * absolute only here.
 */
#include "store/demo_workspace.h"

#include <chrono>
#include <string>
#include <vector>

#include "models/ids.h"
#include "models/presets.h"
#include "store/mail_store.h"

namespace corvane::store {

namespace {

using models::EmailAddress;
using models::MailAccount;
using models::MailAttachment;
using models::MailFolder;
using models::MailMessage;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The invented user whose four mailboxes the demo shows.
constexpr const char* kUserFirstName = "知夏";
constexpr const char* kCompany = "星槎科技";
// Used only for the team address in Cc. The account and sender seeds spell the domain out, so a
// change here does not reach them.
constexpr const char* kCompanyDomain = "xingcha-tech.cn";

// One mailbox before its server settings are known. The id is the key by which DemoMessageSeed
// picks its account.
struct DemoAccountSeed {
  const char* id;
  std::string display_name;
  const char* provider_id;
  const char* email;
  bool requires_imap_id;
  const char* color;
  // Subtracted from the common clock reading: 45 seconds at 12:00:00 gives a last sync at
  // 11:59:15.
  seconds synced_ago;
};

// In the order they are written.
std::vector<DemoAccountSeed> DemoAccountSeeds() {
  // The message seeds repeat these ids as literals, so renaming one here means renaming it there
  // too.
  return {
      {"demo-aliyun", std::string(kCompany) + " · 企业邮", "aliyun-enterprise", "zhixia.lin@xingcha-tech.cn", false,
       "orange", seconds(45)},
      {"demo-qq", "个人 QQ 邮箱", "qq", "zhixia.lin@qq.com", false, "blue", seconds(120)},
      {"demo-163", "网易 163 主号", "netease-163", "zhixia_lin@163.com", true, "red", seconds(90)},
      {"demo-icloud", "iCloud 个人邮箱", "icloud", "zhixia.lin@icloud.com", false, "teal", seconds(60)},
  };
}

// Joins a seed with the preset its provider_id names. Hosts, ports and security modes come from
// the preset alone, so the seed table has none to keep up to date.
MailAccount BuildAccount(const DemoAccountSeed& seed, const Time& now) {
  const models::ProviderPreset preset = models::PresetByID(seed.provider_id);
  MailAccount a;
  a.ID = seed.id;
  a.DisplayName = seed.display_name;
  a.EmailAddress = seed.email;
  a.ProviderID = seed.provider_id;
  a.IMAPHost = preset.IMAPHost;
  a.IMAPPort = preset.IMAPPort;
  a.IMAPSecurity = preset.IMAPSecurity;
  a.SMTPHost = preset.SMTPHost;
  a.SMTPPort = preset.SMTPPort;
  a.SMTPSecurity = preset.SMTPSecurity;
  a.AuthMethod = models::auth_method::kPassword;
  a.RequiresIMAPID = seed.requires_imap_id;
  a.Color = seed.color;
  a.IsEnabled = true;
  a.IsDemo = true;
  a.LastSyncDate = now.Add(-seed.synced_ago);
  return a;
}

// A folder every demo account gets; it has no identifier of its own, as that depends on the
// account.
struct DemoFolderSeed {
  const char* imap_name;
  const char* display_name;
  const char* role;
};

// The name "INBOX" is also written out in BuildMessages; if the two differed, the messages would
// point to a folder that is never written.
constexpr DemoFolderSeed kDemoFolders[] = {
    {"INBOX", "收件箱", models::folder_role::kInbox},   {"Sent", "已发送", models::folder_role::kSent},
    {"Drafts", "草稿箱", models::folder_role::kDrafts}, {"Archive", "归档", models::folder_role::kArchive},
    {"Trash", "废纸篓", models::folder_role::kTrash},
};

// Pairs every account with every entry of kDemoFolders: four accounts and five entries give twenty
// folders. The counts are left unset, because FetchFolders works them out from the message rows.
std::vector<MailFolder> BuildFolders(const std::vector<DemoAccountSeed>& accounts) {
  std::vector<MailFolder> folders;
  for (const auto& account : accounts) {
    for (const auto& f : kDemoFolders) {
      MailFolder folder;
      // BuildMessages derives its folder_id by the same call instead of looking it up in this
      // list, so both sides must pass the same account id and name.
      folder.ID = models::ids::FolderID(account.id, f.imap_name);
      folder.AccountID = account.id;
      folder.IMAPName = f.imap_name;
      folder.DisplayName = f.display_name;
      folder.Role = f.role;
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

// Filled by position, so the order of the fields is part of the table's format. html comes last
// with a default, which lets text-only entries leave it out.
struct DemoMessageSeed {
  const char* account_id;
  // Must be unique within an account's inbox, since the message identifier is made from the folder
  // and this number. Within each account the newer message has the higher one.
  uint32_t uid;
  // How long before the clock reading the message is dated. Nanoseconds take minutes and hours
  // without a cast or loss.
  std::chrono::nanoseconds age;
  bool read;
  bool starred;
  // A stated figure, not measured from the bodies or attachments.
  int64_t size;
  const char* message_id;  // "" for none
  EmailAddress from;
  const char* subject;
  const char* snippet;
  const char* text;
  const char* html = "";  // "" for a text-only message
};

// Finds the recipient address for a message seed by scanning the few accounts.
const char* EmailOf(const std::vector<DemoAccountSeed>& accounts, const char* id) {
  for (const auto& a : accounts) {
    // The string_view makes this compare text; == on two const char* would compare pointers.
    if (std::string_view(a.id) == id) return a.email;
  }
  // An id that matches no account is not reported: the message would be built with an empty
  // recipient address.
  return "";
}

// The later reply seed spells these words out after "Re: ", so a new wording has to be made in
// both places.
constexpr const char* kPlanSubject = "请在评审会前确认 Q4 客户端发布计划";

// Newest first, from 6 minutes to 28 hours. BuildMessages takes the second and third entries by
// index for the plan and the invoice, so a seed put before them would move the attachments to the
// wrong mail. Codes, order numbers and amounts recur in the subject, snippet and both bodies and
// must be changed together.
std::vector<DemoMessageSeed> DemoMessageSeeds() {
  return {
      {"demo-163", 2002, minutes(6), false, false, 1620, "<signin-472913@notice.codeharbor.dev>",
       {"CodeHarbor 安全中心", "security@notice.codeharbor.dev"},
       "【CodeHarbor】登录验证码 472913",
       "您正在登录 CodeHarbor 开发者平台，验证码：472913，10 分钟内有效，请勿告诉他人。",
       "您好，\n\n您正在登录 CodeHarbor 开发者平台。\n\n验证码：472913\n\n验证码 10 分钟内有效。"
       "如果这不是您本人的操作，请立即修改密码。\n\nCodeHarbor 安全中心",
       R"(<div style="font-family:sans-serif;color:#1f2937">
<p>您好，</p>
<p>您正在登录 <strong>CodeHarbor 开发者平台</strong>，请使用下面的验证码完成登录：</p>
<div style="margin:20px 0;padding:18px 24px;background:#eef4ff;border:1px solid #c7d7fe;border-radius:10px;text-align:center">
<div style="font-size:13px;color:#4b5563">验证码</div>
<div style="font-size:34px;font-weight:700;letter-spacing:8px;color:#1d4ed8">472913</div>
</div>
<p>验证码 10 分钟内有效。Corvane 已识别出这条验证码，点击阅读区上方的提示条即可一键复制。</p>
<p style="color:#6b7280;font-size:12px">如果这不是您本人的操作，请立即修改密码。<br>CodeHarbor 安全中心</p>
</div>)"},
      {"demo-aliyun", 1001, minutes(18), false, true, 8420, "<q4-plan-review@xingcha-tech.cn>",
       {"周以宁", "yining.zhou@xingcha-tech.cn"},
       kPlanSubject,
       "知夏，下午评审会前麻烦确认一下 Q4 客户端发布计划，排期表在附件里，重点看灰度节奏。",
       "知夏，\n\n下午评审会前麻烦确认一下 Q4 客户端发布计划，排期表在附件里：\n\n"
       "- 10 月 28 日功能冻结，提交评审\n- 11 月 12 日灰度 5% 用户\n- 11 月 26 日全量发布\n\n"
       "重点请看灰度节奏是否需要拉长一周，测试那边希望多留一轮回归。\n\n"
       "会议 16:00 在 12F 猎户座，谢谢！\n\n以宁",
       R"(<div style="font-family:sans-serif;line-height:1.6">
<p>知夏，</p>
<p>下午评审会前麻烦确认一下 Q4 客户端发布计划，排期表在附件里：</p>
<ul>
<li>10 月 28 日功能冻结，提交评审</li>
<li>11 月 12 日灰度 5% 用户</li>
<li>11 月 26 日全量发布</li>
</ul>
<p style="background:#fff7d6;padding:10px 14px;border-left:4px solid #f5b400">重点请看灰度节奏是否需要拉长一周，测试那边希望多留一轮回归。</p>
<p>会议 16:00 在 12F 猎户座，谢谢！</p>
<p>以宁</p>
</div>)"},
      {"demo-qq", 3001, minutes(55), false, false, 3240, "<invoice-QH20261219-0831@mail.qinghe-select.com>",
       {"青禾优选", "invoice@mail.qinghe-select.com"},
       "您的订单 QH20261219-0831 电子发票已开具",
       "您在青禾优选购买的降噪耳机电子发票已开具，订单 QH20261219-0831，开票金额 ¥499.00。",
       "尊敬的顾客：\n\n您在青禾优选的订单 QH20261219-0831 电子发票已开具。\n\n"
       "商品：降噪耳机\n开票金额：¥499.00\n发票号码：044031900111\n\n"
       "电子发票已作为附件随本邮件发送，请妥善保存。\n\n青禾优选客服中心",
       R"(<div style="font-family:sans-serif">
<p>尊敬的顾客：</p>
<p>您在青禾优选的订单电子发票已开具，详情如下：</p>
<table style="border-collapse:collapse;min-width:320px">
<tr><td style="padding:6px 12px;color:#6b7280">订单号</td><td style="padding:6px 12px">QH20261219-0831</td></tr>
<tr><td style="padding:6px 12px;color:#6b7280">商品</td><td style="padding:6px 12px">降噪耳机</td></tr>
<tr><td style="padding:6px 12px;color:#6b7280">开票金额</td><td style="padding:6px 12px;font-weight:700">¥499.00</td></tr>
<tr><td style="padding:6px 12px;color:#6b7280">发票号码</td><td style="padding:6px 12px">044031900111</td></tr>
</table>
<p>电子发票已作为附件随本邮件发送，请妥善保存。</p>
<p>青禾优选客服中心</p>
</div>)"},
      {"demo-163", 2001, hours(2) + minutes(20), false, false, 1980, "",
       {"网易邮箱安全中心", "safe-notice@163.com"},
       "您的邮箱在新的客户端登录",
       "您的邮箱刚刚通过 Corvane 客户端以 IMAP 协议登录，客户端已按 RFC 2971 发送 IMAP ID 身份声明。",
       "尊敬的用户：\n\n您的邮箱刚刚通过 IMAP 协议在新的客户端登录。\n\n"
       "客户端：Corvane\n身份声明：IMAP ID（RFC 2971）\n\n"
       "该客户端已按 RFC 2971 发送 IMAP ID 身份声明，因此本次登录没有被判定为不安全登录。"
       "如果这不是您本人的操作，请尽快修改密码并删除授权密码。\n\n网易邮箱安全中心"},
      {"demo-icloud", 4001, hours(4), true, true, 2150, "",
       {"Northwind Reader", "billing@northwind-reader.com"},
       "Your Northwind Reader membership has been renewed",
       "Thanks for staying with us. Your annual membership was renewed for $39.99.",
       "Hi Zhixia,\n\nThanks for staying with Northwind Reader. Your annual membership has been renewed.\n\n"
       "Plan: Annual Membership\nAmount charged: $39.99\nNext renewal: one year from today\n\n"
       "You can manage or cancel your membership at any time in your account settings.\n\n"
       "The Northwind Reader Team"},
      {"demo-aliyun", 1000, hours(22), true, false, 1840, "",
       {"陈默", "mo.chen@xingcha-tech.cn"},
       "Re: 请在评审会前确认 Q4 客户端发布计划",
       "回归测试已完成 80%，剩余用例明天上午跑完，目前没有阻塞发布的问题。",
       "以宁、知夏：\n\n同步一下测试进度：回归测试已完成 80%，剩余用例明天上午跑完。\n\n"
       "目前发现 3 个一般问题，均已提单，没有阻塞发布的问题。灰度前会再补一轮冒烟测试。\n\n陈默"},
      {"demo-qq", 3000, hours(28), true, false, 1420, "",
       {"顺丰速运", "notice@sf-express-notify.com"},
       "您的快件 SF1402938475 已签收",
       "您的快件 SF1402938475 已由前台代收，感谢使用顺丰速运。",
       "您好：\n\n您的快件 SF1402938475 已于今日由公司前台代收。\n\n"
       "如有疑问，请凭运单号 SF1402938475 联系客服。\n\n感谢使用顺丰速运。"},
  };
}

// The three dates repeat those in the bodies of the plan mail.
std::string PlanBytes() {
  return "Q4 客户端发布排期（桌面版）\n1. 10月28日 功能冻结提交评审\n2. 11月12日 灰度发布 5% 用户\n3. 11月26日 全量 GA\n";
}

// Plain text despite its media type, as the demo only shows the entry.
std::string InvoiceBytes() {
  // Invoice number, item and amount match the invoice mail; the amount is also in the attachment's
  // file name.
  return "青禾优选电子发票\n发票号码：044031900111\n商品：降噪耳机\n金额：¥499.00 \n";
}

// Takes the content by value so that it can be moved into the attachment.
MailAttachment DemoAttachment(const char* id, const std::string& filename, const char* mime_type,
                              std::string bytes) {
  MailAttachment att;
  att.ID = id;
  att.Filename = filename;
  att.MIMEType = mime_type;
  // Read before the move below, which leaves bytes unspecified. It counts bytes, not characters: a
  // Chinese character takes three in UTF-8.
  att.Size = static_cast<int64_t>(bytes.size());
  att.RawData = std::move(bytes);
  return att;
}

// Builds one inbox message per seed, then decorates two of them. The accounts serve only to find
// each recipient's address.
std::vector<MailMessage> BuildMessages(const std::vector<DemoAccountSeed>& accounts, const Time& now) {
  std::vector<MailMessage> messages;
  for (const auto& seed : DemoMessageSeeds()) {
    MailMessage m;
    const std::string folder_id = models::ids::FolderID(seed.account_id, "INBOX");
    m.ID = models::ids::MessageID(folder_id, seed.uid);
    m.AccountID = seed.account_id;
    m.FolderID = folder_id;
    m.FolderRole = models::folder_role::kInbox;
    m.UID = seed.uid;
    m.MessageIDHeader = seed.message_id;
    m.Subject = seed.subject;
    m.From = seed.from;
    m.To = std::vector<EmailAddress>{{kUserFirstName, EmailOf(accounts, seed.account_id)}};
    m.Cc = std::vector<EmailAddress>{};
    // With the clock at 12:00, the seed aged 2 hours 20 minutes is dated 09:40.
    m.Date = now.Add(-seed.age).Truncated();
    m.Snippet = seed.snippet;
    m.TextBody = seed.text;
    m.HTMLBody = seed.html;
    m.IsRead = seed.read;
    m.IsStarred = seed.starred;
    // Both bodies come from the seed, and no server is there to load them from later.
    m.IsBodyLoaded = true;
    m.Size = seed.size;
    messages.push_back(std::move(m));
  }
  // Message 2: the plan to confirm, with label, note, team copy and schedule.
  MailMessage& plan = messages[1];
  // plan refers into the vector, so nothing may be appended to messages from here on: a
  // reallocation would leave the reference dangling.
  plan.Label = "今日必看";
  plan.Note = "16:00 12F 猎户座评审会";
  plan.Cc = std::vector<EmailAddress>{{"客户端团队", std::string("client-team@") + kCompanyDomain}};
  // The flag is set by hand beside the list, and the two must agree.
  plan.HasAttachments = true;
  plan.Attachments.push_back(DemoAttachment("att-demo-1", "Q4_客户端发布排期.txt", "text/plain", PlanBytes()));
  // Message 3: the invoice notice with its invoice file.
  MailMessage& invoice = messages[2];
  invoice.HasAttachments = true;
  invoice.Attachments.push_back(
      DemoAttachment("att-demo-2", "青禾优选电子发票_499元.pdf", "application/pdf", InvoiceBytes()));
  return messages;
}

// The account, folder and message steps.
Status SeedMail(MailStore& store, const Time& now) {
  // One list feeds all three steps, so ids and addresses match between them.
  const auto accounts = DemoAccountSeeds();
  for (const auto& seed : accounts) {
    // Each account is a separate write. A failure at the third leaves two behind, which the caller
    // removes.
    if (auto done = store.UpsertAccount(BuildAccount(seed, now)); !done) return done;
  }
  // The folders go in as one transaction, but the accounts are already written by then.
  if (auto done = store.UpsertFolders(BuildFolders(accounts)); !done) return done;
  if (auto done = store.UpsertMessages(BuildMessages(accounts, now)); !done) {
    // Names the failed step in the text and keeps the store's own error as the cause.
    return Fail(Error::WithCause("seed demo messages: " + done.error().Text(), done.error()));
  }
  return Ok();
}

}  // namespace

Status SeedDemoWorkspace(MailStore& store) {
  auto existing = store.FetchAccounts();
  // Without the list it is unknown whether a demo account exists, so nothing is written.
  if (!existing) return Fail(existing.error());
  for (const auto& account : *existing) {
    // One demo account is enough to stop, and the template step is then skipped as well.
    if (account.IsDemo) return Ok();
  }
  const Time now = Time::Now();
  if (Status seeded = SeedMail(store, now); !seeded) {
    // No demo account existed before this call, so every demo row now is
    // this call's own. A half workspace would otherwise stay for good: the
    // next call sees a demo account and writes nothing.
    (void)store.DeleteDemoAccounts();
    // The first error is what the caller gets; the result of the clean-up is dropped.
    return seeded;
  }
  // The workspace is whole without the templates: a failure here is
  // reported, and the accounts, folders and messages stay.
  return store.EnsureBuiltInTemplates();
}

}  // namespace corvane::store
