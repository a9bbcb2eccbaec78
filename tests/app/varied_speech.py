#!/usr/bin/python3
"""Varied dictations, as a user's day of speech gives them: COUNT lines of "heard<TAB>polished",
each drawn from a thousand different sentences (half Chinese, half English, with names, times
and numbers), the heard text as a recogniser writes it (fillers, no closing mark) and the polished
one as the chat service cleans it. The same SEED gives the same lines.

    varied_speech.py COUNT [SEED]
"""
import random
import sys

SENTENCES = 1000

ZH = {
    "who": ["我", "我们", "小王", "李经理", "张老师", "产品组", "设计部", "客户那边", "财务的刘姐", "新来的实习生",
            "运维同事", "陈总", "隔壁团队", "测试组", "市场部的赵敏"],
    "when": ["明天上午", "今天下午", "下周一", "周五晚上", "月底之前", "后天中午", "这个周末", "下个月初",
             "今晚八点以后", "国庆假期前", "季度末", "开完会以后"],
    "does": ["要提交", "需要检查", "会重新整理", "打算讨论", "准备发布", "负责审核", "得尽快修复", "想先看看",
             "可以帮忙翻译", "已经安排好了", "还没收到", "建议推迟"],
    "what": ["季度报表", "登录页面的按钮", "服务器的日志", "新版本的安装包", "合同的第三条", "年会的节目单",
             "客户反馈的问题", "数据库迁移方案", "招聘启事", "出差的报销单", "产品说明书", "会议纪要",
             "预算表格", "用户调研报告", "网站首页的横幅", "仓库里的库存清单"],
    "tail": ["记得抄送给我", "有问题随时打电话", "别忘了备份", "麻烦大家准时参加", "具体细节再商量",
             "辛苦了", "谢谢", "先这样吧", "越快越好", "不用太着急"],
    "fill": ["嗯，", "那个，", "就是，", "呃，", "然后，"],
}

EN = {
    "who": ["I", "we", "Anna", "the design team", "my manager", "Doctor Patel", "our landlord", "the new intern",
            "Marcus from sales", "the support desk", "Grandma", "the contractor", "Professor Lindqvist",
            "the night shift", "Olusegun"],
    "when": ["tomorrow morning", "this afternoon", "next Monday", "on Friday evening", "before the end of the month",
             "right after lunch", "over the weekend", "in early November", "after the board meeting",
             "by half past four", "sometime next quarter", "before the holidays"],
    "does": ["will review", "needs to sign", "is going to rewrite", "wants to discuss", "should finally ship",
             "has to approve", "can translate", "already booked", "still hasn't received", "might postpone",
             "promised to fix", "forgot to send"],
    "what": ["the quarterly report", "the login button", "the server logs", "the installer for version {n}",
             "clause {n} of the contract", "the seating plan", "the customer's complaint", "the migration checklist",
             "the job advert", "my travel expenses", "the user manual", "the meeting minutes", "the budget spreadsheet",
             "the survey results", "the homepage banner", "invoice number {n}"],
    "tail": ["please copy me in", "call me if anything breaks", "don't forget the backup", "be on time",
             "we can sort out the details later", "thanks a lot", "that's all for now", "the sooner the better",
             "no rush though", "fingers crossed"],
    "fill": ["um, ", "uh, ", "so, ", "you know, ", "well, "],
}


def chinese(rng):
    who, when, does, what, tail = (rng.choice(ZH[k]) for k in ("who", "when", "does", "what", "tail"))
    body = f"{who}{when}{does}{what}，{tail}"
    heard = rng.choice(ZH["fill"]) + body.replace("，", rng.choice(["", "，"]), 1)
    return heard, body + "。"


def english(rng):
    who, when, does, what, tail = (rng.choice(EN[k]) for k in ("who", "when", "does", "what", "tail"))
    what = what.format(n=rng.randint(2, 9999))
    body = f"{who} {does} {what} {when}, {tail}"
    heard = rng.choice(EN["fill"]) + body.replace(",", "", 1)
    polished = body[0].upper() + body[1:] + "."
    return heard, polished


def sentences(seed):
    rng = random.Random(seed)
    made, seen = [], set()
    while len(made) < SENTENCES:
        heard, polished = (chinese if len(made) % 2 == 0 else english)(rng)
        if polished not in seen:
            seen.add(polished)
            made.append((heard, polished))
    return made


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    count = int(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    pool = sentences(seed)
    rng = random.Random(seed + 1)
    for _ in range(count):
        heard, polished = rng.choice(pool)
        print(f"{heard}\t{polished}")


if __name__ == "__main__":
    main()
