#!/usr/bin/env python3
"""Writes the golden key-information files of the KT, BJCA and FJCA frames from the file
layouts, independently of the program: CP936 text, CR LF lines. The inputs are those the
frame tests give the fakes. Run from this folder: python3 make_ca_golden.py"""
import hashlib
import json


def dump(value):
    # The program's JSON writer: members sorted, no blanks, "/" escaped, other text as it is.
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).replace("/", "\\/")


def q(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write(name, lines):
    with open(name, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp936"))


CLIENT_NO = "8877665544"

# ---- KT: JSON layout ----
HARDWARE = {
    "code": "0000",
    "msg": "successful",
    "data": {
        "OSver": "Debian 12",
        "cpuid": "BFEBFBFF000906EA",
        "nif": [
            {"ip": "10.0.0.2", "mac": "52-54-00-12-34-56", "name": "eth0"},
            {"ip": "", "mac": "02-42-ac-11-00-02", "name": "Virtual Ethernet"},
            {"ip": "192.168.1.5", "mac": "3c-7c-3f-aa-bb-cc", "name": "wlan0"},
            {"ip": "", "mac": "", "name": "tun0"},
        ],
        "serialnumber": "S/N 123",
        "username": "张三|host",
    },
}


def first_mac(nif):
    result = ""
    for a in nif:
        name, mac = a["name"].lower(), a["mac"].upper()
        if "virtual" in name or "bluetooth" in name or mac.replace("-", "") == "":
            continue
        result = mac.replace("-", "_")
    return result


def machine_info(data, client_no, ca_version):
    nif = sorted(({"mac": a["mac"].upper(), "name": a["name"]} for a in data["nif"]), key=lambda a: a["mac"])
    return dump({
        "softwareInfo": {"OSver": data["OSver"], "username": data["username"], "clientNo": client_no,
                         "caVersion": ca_version},
        "hardwareInfo": {"cpuid": data["cpuid"], "serialnumber": data["serialnumber"], "nif": nif},
    })


def machine_sign(info):
    digest = hashlib.md5(('{"machineInfo":' + info + "}").encode("utf-8")).hexdigest().upper()[8:24]
    return "-".join(digest[i:i + 2] for i in range(0, 16, 2))


def kt(name, decryption_type, key_sn, key_ident, user):
    data = HARDWARE["data"]
    info = machine_info(data, CLIENT_NO, "")
    all_mac = "".join(a["mac"].upper() + ";" for a in data["nif"])
    write(name, [
        "{",
        '"bidforId":',
        q("B-2024-0815") + ",",
        '"version":',
        '"1",',
        '"machine":{"cpuid":' + q(data["cpuid"]) + ',"mac":' + q(first_mac(data["nif"])) + ',"allmac":' + q(all_mac)
        + ',"hardwareInfo":' + dump(data) + "},",
        '"client":{"clientVersion":"v5.0_47.27","iSignatureVersion":"","clientNo":' + q(CLIENT_NO) + "},",
        '"key":{"decryptionType":' + q(decryption_type) + ',"kenSn":' + q(key_sn) + ',"keyIdent":' + q(key_ident)
        + ',"userName":' + q(user) + "}",
        ',"machineInfo":' + info,
        ',"machineSignID":' + q(machine_sign(info)),
        "}",
    ])


kt("keyinfo_kt_ca.ini", "ca", "KT0123456789", "FJCA-KT-01", "凯特测试有限公司")
kt("keyinfo_kt_app.ini", "app", "", "", "")


# ---- BJCA and FJCA: text layout ----
def text_layout(name, cert_name, medium):
    write(name, [
        "{",
        '"证书CN项":',
        q(cert_name) + ",",
        '"KEY介质号":',
        q(medium) + ",",
        '"客户端随机号":',
        q(CLIENT_NO) + ",",
        '"加密时间":',
        q("2024年03月05日 09时07分03秒") + ",",
        '"remark":',
        '"v1.0_27",',
        '"bidforId":',
        q("B-1001"),
        "}",
    ])


BJCA_LIST = "北京测试有限公司||{CONT-1}&&&北京样例有限公司||{CONT-2}&&&"
text_layout("keyinfo_bjca.ini", BJCA_LIST, BJCA_LIST)
text_layout("keyinfo_fjca.ini", "福建测试有限公司", "FJ-DEV-7788")
