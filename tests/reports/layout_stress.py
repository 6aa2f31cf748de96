#!/usr/bin/python3
"""Stress inputs for the four reports: realistic long inputs (a 60-row quotation, long project
and bidder names, large amounts, long dates and places, a second table starting near the end
of a page, a hosted project table ending low on its page, a deviation row longer than a page,
a delivery place of nearly a thousand characters, twelve price items). Each case is written as the client writes it (CP936 files), the export is called
through libFolioset.so with ctypes (loaded and unloaded as the client does), and the PDF is
judged by layout_check.py.

  layout_stress.py LIBRARY WORKDIR [CASE...]

Prints one block per failing case and exits 1 when any case fails.
"""
import ctypes
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

PROJECT = "某市2024年度政务信息化基础设施升级改造及配套设备采购与安装调试服务项目" * 2 + "（第三期）"
BIDDER = "某某省某某市某某科技股份有限公司联合体（牵头人：某某信息技术有限公司）"
DATE = "合同签订后90个日历日内完成全部交货安装调试并通过验收"
PLACE = "某某省某某市某某区某某路123号市政府办公大楼B座地下二层设备间及采购人指定的其他地点"
LONG_PLACE = (PLACE + "；") * 20
LONG_BIDDER = BIDDER + "、某某建设工程集团有限公司及某某智能系统集成有限公司"
BIG = "123456789012.34"      # grouped: 123,456,789,012.34
BIG_ALL = "123,456,789,012.34"


def goods_name(i):
    if i % 4 == 0:
        return "激光打印机型号%d（A3彩色双面网络打印，含三年原厂上门保修服务）" % i
    if i % 7 == 0:
        return "HP-LaserJet-Enterprise-M507dn-Plus-%d" % i
    return "激光打印机型号%d" % i


def offers(n, kinds=("goods",)):
    rows = []
    for i in range(1, n + 1):
        kind = kinds[0] if i <= n - 3 or len(kinds) == 1 else kinds[1]
        rows.append({"detailType": kind, "name": goods_name(i), "num": str(i * 1000),
                     "price": ["1234567.89", "98765432.1", "12", BIG][i % 4],
                     "total": ["12345678.90", "9876543210", "1234567.8912", BIG][i % 4],
                     "date": "2024-05-06至2025-12-31"})
    return rows


COLUMNS = [{"width": "150", "title": "货物名称", "value": "name"},
           {"width": "60", "title": "数量", "value": "num"},
           {"width": 100, "title": "单价（元）", "value": "price", "money": "true"},
           {"width": "120", "title": "总价（元）", "value": "total", "money": "true"},
           {"width": "75", "title": "交货日期", "value": "date"}]
SERVICE = [{"width": "200", "title": "服务名称及详细内容说明（含人员配置）", "value": "name"},
           {"width": "120", "title": "服务费用合计金额（元）", "value": "total", "money": "true"},
           {"width": "120", "title": "服务期限", "value": "date"}]


# The platform's own quotation: technical parameters full of figures and units in narrow
# columns, short brands and models.
SIM_ITEMS = [
    ("机架式服务器", "2颗至强银牌处理器（每颗16核，主频不低于2.4GHz），256GB DDR4内存，4块1.92TB企业级固态硬盘，双万兆网口，冗余电源，三年原厂质保", "台", "4"),
    ("核心交换机", "交换容量不低于19.2Tbps，包转发率不低于2880Mpps，48个万兆光口及6个100G光口，双主控双电源，支持虚拟化堆叠", "台", "2"),
    ("下一代防火墙", "网络层吞吐量不低于20Gbps，并发连接数不低于400万，含入侵防御、病毒防护、应用识别特征库三年升级服务", "台", "2"),
    ("存储阵列", "双控制器架构，缓存不低于128GB，配置24块3.84TB固态硬盘，支持FC与iSCSI主机接口，支持快照、远程复制与精简配置", "套", "1"),
    ("不间断电源", "模块化UPS，额定容量120kVA，N+1冗余，配置满载后备时间不低于30分钟的蓄电池组及电池柜，含安装调试", "套", "1"),
    ("精密空调", "制冷量不低于40kW，下送风方式，变频压缩机，支持远程监控与来电自启动，含室外机、管路及安装调试", "台", "2"),
    ("机柜", "42U标准服务器机柜，宽600mm深1200mm，前后网孔门，含智能PDU两条、理线器及盲板，承重不低于1000kg", "台", "12"),
    ("动环监控系统", "对配电、UPS、空调、温湿度、漏水、烟感及门禁进行集中监控，支持短信与邮件告警，含软件平台及三年维保", "套", "1"),
]
SIM_COLUMNS = {"goods": [
    {"width": "30", "title": "序号", "value": "no"}, {"width": "60", "title": "货物名称", "value": "name"},
    {"width": "120", "title": "技术参数", "value": "spec"}, {"width": "25", "title": "单位", "value": "unit"},
    {"width": "30", "title": "数量", "value": "num"}, {"width": "45", "title": "品牌", "value": "brand"},
    {"width": "55", "title": "规格型号", "value": "model"},
    {"width": "60", "title": "单价（元）", "value": "price", "money": "true"},
    {"width": "70", "title": "总价（元）", "value": "total", "money": "true"}]}


def sim_bid():
    b = bid(0)
    rows = b["SupplierBidForBO"]["OfferBO"]
    for i, (name, spec, unit, num) in enumerate(SIM_ITEMS, 1):
        price = "%.2f" % (12345.6 * i)
        rows.append({"detailType": "goods", "no": str(i), "name": name, "spec": spec, "unit": unit, "num": num,
                     "brand": "BrandX%d" % i, "model": "MX-%d00" % (i + 1), "price": price,
                     "total": "%.2f" % (float(price) * int(num))})
    return b


def bid(rows, kinds=("goods",), price_items=3):
    return {"SupplierBidForBO": {
        "Project": {"projectCode": "ZC-2024-0815-SH-000123", "projectName": PROJECT, "pageNum": "12"},
        "Package": {"packageName": "第十二包：信息化设备及配套服务采购包", "priceMode": "0",
                    "projectCode": "ZC-2024-0815-SH-000123", "projectName": PROJECT,
                    "packageNum": "12"},
        "Delivery": {"deliveryDate": DATE, "deliveryAddress": PLACE},
        "offerSum": BIG,
        "Price": [{"methodName": ["总价", "总价报价（含税含运费含安装）", "驻场技术服务单价"][j % 3],
                   "offerPrice": ["98765432.10", BIG, "1234.5678"][j % 3],
                   "methodDesc": "元（人民币，含增值税）" if j % 2 else "元"} for j in range(price_items)],
        "OfferBO": offers(rows, kinds)}}


def amount(text):
    """FormatAmount for the C locale's grouping, as the library formats."""
    try:
        float(text)
    except ValueError:
        return text
    if "." not in text:
        return "{:,}".format(int(text))
    whole, frac = text.split(".", 1)
    if len(frac) == 2:
        return "{:,.2f}".format(float(text))
    if len(frac) == 4:
        return "{:,.2f}".format(float(text[:-2])) + frac[2:]
    return text


def cases():
    """(name, export, data files, arguments after the two paths, values, amounts)."""
    out = []
    b = bid(60, ("goods", "service"))
    head = {"goods": COLUMNS, "service": SERVICE}
    rows = b["SupplierBidForBO"]["OfferBO"]
    values = [PROJECT, BIDDER, "ZC-2024-0815-SH-000123"] + [r["name"] for r in rows] + [r["date"] for r in rows]
    amounts = [amount(r["price"]) for r in rows] + [amount(r["total"]) for r in rows] + [BIG_ALL]
    # A second table whose head falls at the foot of page 1 (ten rows fill it).
    short = bid(13, ("goods", "service"))
    for r in short["SupplierBidForBO"]["OfferBO"]:
        r["name"] = "激光打印机型号1"
    hshort = json.loads(json.dumps(short))
    hshort["SupplierBidForBO"]["Title"] = json.dumps(head, ensure_ascii=False)
    out.append(("quotation-break", "getalltypefxbjbPdf", {"bid": short, "head": head},
                lambda p: [p["bid"], p["out"], p["head"], "02", LONG_BIDDER, p["dir"],
                           "2024-05-06 10:00:00", "投标人（盖章）", "0"],
                [LONG_BIDDER, "服务名称及详细内容说明（含人员配置）"], []))
    out.append(("hosted-break", "getalltypefxbjbPdfsaas", {"bid": hshort},
                lambda p: [p["bid"], p["out"], "02", "开标一览表", LONG_BIDDER, p["dir"],
                           "2024-05-06 10:00:00", "投标人（盖章）"],
                [LONG_BIDDER], []))
    for kind, mode in (("01", "1"), ("02", "0")):
        out.append(("quotation-%s" % kind, "getalltypefxbjbPdf", {"bid": b, "head": head},
                    lambda p, kind=kind, mode=mode: [p["bid"], p["out"], p["head"], kind, BIDDER, p["dir"],
                                                     "2024-05-06 10:00:00", "投标人（盖章）", mode],
                    values + ([DATE, PLACE] if kind == "01" else []), amounts))
    sim = sim_bid()
    srows = sim["SupplierBidForBO"]["OfferBO"]
    out.append(("quotation-sim", "getalltypefxbjbPdf", {"bid": sim, "head": SIM_COLUMNS},
                lambda p: [p["bid"], p["out"], p["head"], "02", BIDDER, p["dir"],
                           "2024-05-06 10:00:00", "投标人（盖章）", "0"],
                [r[k] for r in srows for k in ("name", "spec", "brand", "model")],
                [amount(r["price"]) for r in srows] + [amount(r["total"]) for r in srows]))
    hb = json.loads(json.dumps(b))
    hb["SupplierBidForBO"]["Title"] = json.dumps(head, ensure_ascii=False)
    for title in ("开标一览表", "分项报价表"):
        out.append(("hosted-%s" % title, "getalltypefxbjbPdfsaas", {"bid": hb},
                    lambda p, title=title: [p["bid"], p["out"], "01", title, BIDDER, p["dir"],
                                            "2024-05-06 10:00:00", "投标人（盖章）"],
                    values + [DATE, PLACE], amounts))
    for layout, items in (("1", 3), ("2", 3), ("2", 12)):
        sb = bid(3, price_items=items)
        price = sb["SupplierBidForBO"]["Price"]
        out.append(("summary-%s-%d" % (layout, items), "gettbylbPdfbyfile", {"bid": sb},
                    lambda p, layout=layout: [p["bid"], p["out"], "1", layout, BIDDER, "开标一览表", p["dir"],
                                              "2024-05-06 10:00:00", "投标人（盖章）"],
                    [PROJECT, BIDDER, DATE] + ([PLACE] if layout == "1" else [])
                    + ([x["methodName"] for x in price] + [x["methodDesc"] for x in price] if layout == "2" else []),
                    [BIG_ALL] if layout == "1" else [x["offerPrice"] for x in price]))
    dev = {"supplierDeviation": {
        "project": {"projectCode": "ZC-2024-0815-SH-000123", "projectName": PROJECT},
        "package": {"packageNum": "12", "packageName": "第十二包：信息化设备及配套服务采购包"},
        "title": [{"title": "序号", "width": 40, "field": "no"},
                  {"title": "招标文件条目号", "width": 100, "field": "item"},
                  {"title": "招标文件要求", "width": 150, "field": "required"},
                  {"title": "投标文件响应", "width": 150, "field": "offered"},
                  {"title": "偏离说明", "width": 100, "field": "deviation"}],
        "deviationResp": [{"no": str(i), "item": "第三章第%d.%d条" % (i, i),
                           "required": "打印速度不低于30页/分钟，支持自动双面打印" * (1 + i % 3),
                           "offered": "打印速度35页/分钟" if i % 2 else "支持自动双面打印，首页输出时间小于8秒" * 3,
                           "deviation": "正偏离" if i % 2 else "无偏离"} for i in range(1, 41)]}}
    dvalues = [PROJECT, BIDDER] + [r[k] for r in dev["supplierDeviation"]["deviationResp"]
                                  for k in ("item", "required", "offered", "deviation")]
    out.append(("deviation", "getDeviationPdf", {"bid": dev},
                lambda p: [p["bid"], p["out"], "技术偏离表", BIDDER, "", "2024-05-06 10:00:00", "投标人（盖章）"],
                dvalues, []))
    # A deviation row longer than a page, under a title that fits its column on one line.
    long_dev = json.loads(json.dumps(dev))
    long_dev["supplierDeviation"]["title"][2]["title"] = "招标文件技术要求"
    long_dev["supplierDeviation"]["title"][2]["width"] = 139
    rows = long_dev["supplierDeviation"]["deviationResp"][:6]
    rows[1]["offered"] = "打印速度不低于30页/分钟，支持自动双面打印，首页输出时间小于8秒；" * 80
    rows[4]["required"] = "打印速度不低于30页/分钟，支持自动双面打印，首页输出时间小于8秒；" * 40
    long_dev["supplierDeviation"]["deviationResp"] = rows
    out.append(("deviation-long-row", "getDeviationPdf", {"bid": long_dev},
                lambda p: [p["bid"], p["out"], "技术偏离表", BIDDER, "", "2024-05-06 10:00:00", "投标人（盖章）"],
                ["招标文件技术要求"] + [r[k] for r in rows for k in ("item", "required", "offered")], []))
    # A hosted project table whose rows end low on page 1: nine columns, two rows of 175
    # characters.
    nine = {"goods": [{"title": "列%d" % i, "value": "v%d" % i} for i in range(9)]}
    text = ("某某设备技术参数说明" * 20)[:175]
    low = bid(0)
    low["SupplierBidForBO"]["Package"].update({"projectName": "设备采购", "packageName": "第一包"})
    low["SupplierBidForBO"]["OfferBO"] = [dict({"detailType": "goods"}, **{"v%d" % i: text for i in range(9)})
                                          for _ in range(2)]
    low["SupplierBidForBO"]["Title"] = json.dumps(nine, ensure_ascii=False)
    out.append(("hosted-01-low", "getalltypefxbjbPdfsaas", {"bid": low},
                lambda p: [p["bid"], p["out"], "01", "开标一览表", "某某科技有限公司", p["dir"], "2024-05-06 10:00:00",
                           "投标人（盖章）"],
                [text, DATE, PLACE], [BIG_ALL]))
    # A delivery place of nearly a thousand characters in every report that shows it.
    far = bid(3, price_items=3)
    far["SupplierBidForBO"]["Delivery"]["deliveryAddress"] = LONG_PLACE
    hfar = json.loads(json.dumps(far))
    hfar["SupplierBidForBO"]["Title"] = json.dumps(head, ensure_ascii=False)
    for layout in ("1", "2"):
        out.append(("summary-%s-long-place" % layout, "gettbylbPdfbyfile", {"bid": far},
                    lambda p, layout=layout: [p["bid"], p["out"], "1", layout, BIDDER, "开标一览表", p["dir"],
                                              "2024-05-06 10:00:00", "投标人（盖章）"],
                    [LONG_PLACE, DATE], []))
    out.append(("quotation-01-long-place", "getalltypefxbjbPdf", {"bid": far, "head": head},
                lambda p: [p["bid"], p["out"], p["head"], "01", BIDDER, p["dir"], "2024-05-06 10:00:00",
                           "投标人（盖章）", "0"],
                [LONG_PLACE, DATE], [BIG_ALL]))
    out.append(("hosted-01-long-place", "getalltypefxbjbPdfsaas", {"bid": hfar},
                lambda p: [p["bid"], p["out"], "01", "开标一览表", BIDDER, p["dir"], "2024-05-06 10:00:00",
                           "投标人（盖章）"],
                [LONG_PLACE, DATE], [BIG_ALL]))
    return out


def call(library, export, args):
    lib = ctypes.CDLL(library)
    try:
        fn = getattr(lib, export)
        fn.restype = ctypes.c_void_p
        bufs = [ctypes.create_string_buffer(a.encode("utf-16-le") + b"\0\0") for a in args]
        fn.argtypes = [ctypes.c_char_p] * len(bufs)
        result = fn(*bufs)
        text = ""
        if result:
            n = 0
            while ctypes.c_uint16.from_address(result + 2 * n).value:
                n += 1
            text = ctypes.string_at(result, 2 * n).decode("utf-16-le")
            lib.Folioset_FreeString(ctypes.c_void_p(result))
        return text
    finally:
        ctypes.CDLL("libdl.so.2").dlclose(ctypes.c_void_p(lib._handle))


def main():
    library, work = sys.argv[1], sys.argv[2]
    wanted = set(sys.argv[3:])
    os.makedirs(work, exist_ok=True)
    qr = os.path.join(work, "ewm.jpg")
    if not os.path.exists(qr):
        sys.exit("no QR picture %s" % qr)
    failed = 0
    for name, export, files, argf, values, amounts in cases():
        if wanted and name not in wanted:
            continue
        paths = {"dir": work, "out": os.path.join(work, name + ".pdf")}
        for key, data in files.items():
            paths[key] = os.path.join(work, name + "." + key)
            with open(paths[key], "wb") as f:
                f.write(json.dumps(data, ensure_ascii=False).encode("gbk"))
        result = call(library, export, argf(paths))
        if result:
            print("%s: %s" % (name, result))
            failed += 1
            continue
        for suffix, lines in (("values", values), ("amounts", amounts)):
            with open(os.path.join(work, name + "." + suffix), "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
        check = subprocess.run(["python3", os.path.join(HERE, "layout_check.py"), paths["out"],
                                os.path.join(work, name + ".values"), os.path.join(work, name + ".amounts"),
                                "--signature=投标人（盖章）："],
                               capture_output=True, text=True)
        if check.returncode != 0:
            failed += 1
            print("== %s\n%s%s" % (name, check.stdout, check.stderr))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
