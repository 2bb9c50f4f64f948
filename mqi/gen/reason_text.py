"""Short descriptions of reason and feedback codes, made from their names.

A description is the constant name without its prefix, in sentence case,
with IBM MQ's usual spellings (QMgr, Xmit, MQ structure names, upper-case
acronyms); the names in FIXED keep their hand-written descriptions, the
texts users already know.  Imported by gen_mqi.py.
"""

import re

FIXED = {
    "MQRC_NONE": (0, "OK"),
    "MQRC_ALREADY_CONNECTED": (2002, "Already connected"),
    "MQRC_BACKED_OUT": (2003, "Backed out"),
    "MQRC_CONNECTION_BROKEN": (2009, "Connection broken"),
    "MQRC_ENVIRONMENT_ERROR": (2012, "Environment error"),
    "MQRC_GET_INHIBITED": (2016, "Get inhibited"),
    "MQRC_HCONN_ERROR": (2018, "Hconn error"),
    "MQRC_HOBJ_ERROR": (2019, "Hobj error"),
    "MQRC_SYNCPOINT_LIMIT_REACHED": (2024, "Syncpoint limit reached"),
    "MQRC_MSG_TOO_BIG_FOR_Q": (2030, "Message to big for queue"),
    "MQRC_MSG_TOO_BIG_FOR_Q_MGR": (2031, "Message to big for qmgr"),
    "MQRC_NO_MSG_AVAILABLE": (2033, "No message available"),
    "MQRC_NO_MSG_UNDER_CURSOR": (2034, "No message under cursor"),
    "MQRC_NOT_AUTHORIZED": (2035, "Not authorized"),
    "MQRC_OBJECT_IN_USE": (2042, "Object in use"),
    "MQRC_OPTIONS_ERROR": (2046, "Options error"),
    "MQRC_PUT_INHIBITED": (2051, "Put inhibited"),
    "MQRC_Q_FULL": (2053, "Queue full"),
    "MQRC_Q_MGR_NAME_ERROR": (2058, "QMgr name error"),
    "MQRC_Q_MGR_NOT_AVAILABLE": (2059, "QMgr not available"),
    "MQRC_SECURITY_ERROR": (2063, "Security error"),
    "MQRC_STORAGE_NOT_AVAILABLE": (2071, "Storage not available"),
    "MQRC_TRUNCATED_MSG_ACCEPTED": (2079, "Truncated message accepted"),
    "MQRC_TRUNCATED_MSG_FAILED": (2080, "Truncated message failed"),
    "MQRC_UNKNOWN_OBJECT_NAME": (2085, "Unknown object name"),
    "MQRC_UNKNOWN_REMOTE_Q_MGR": (2087, "Unknown remote QMgr"),
    "MQRC_CONTEXT_NOT_AVAILABLE": (2098, "Context not available"),
    "MQRC_RESOURCE_PROBLEM": (2102, "Resource problem"),
    "MQRC_FORMAT_ERROR": (2110, "Format error"),
    "MQRC_NOT_CONVERTED": (2119, "Not converted"),
    "MQRC_CONVERTED_MSG_TOO_BIG": (2120, "Converted message to big"),
    "MQRC_CNO_ERROR": (2139, "MQCNO Error"),
    "MQRC_HEADER_ERROR": (2142, "Header error"),
    "MQRC_Q_MGR_QUIESCING": (2161, "QMgr quiescing"),
    "MQRC_PAGESET_FULL": (2192, "Pageset full"),
    "MQRC_UNEXPECTED_ERROR": (2195, "Unexpected error"),
    "MQRC_FILE_SYSTEM_ERROR": (2208, "File system error"),
    "MQRC_INCOMPLETE_MSG": (2242, "Incomplete Message"),
    "MQRC_FUNCTION_NOT_SUPPORTED": (2298, "Function not supported"),
    "MQRC_CHANNEL_NOT_AVAILABLE": (2537, "Channel Not Available"),
    "MQRC_HOST_NOT_AVAILABLE": (2538, "Host Not Available"),
    "MQRC_OUTBOUND_SNI_NOT_VALID": (2603, "Outbound SNI not valid"),
    "MQRC_ATTRIBUTE_LOCKED": (6104, "Attribute Locked"),
    "MQRC_INCONSISTENT_FORMAT": (6119, "Inconsistent Format"),
    "MQRC_REFERENCE_ERROR": (6129, "Reference Error"),
    "MQRCCF_COMMAND_FAILED": (3008, "Command failed"),
    "MQRCCF_MODE_VALUE_ERROR": (3029, "Mode value error"),
    "MQRCCF_LSTR_STATUS_NOT_FOUND": (3250, "Listener status not found"),
    "MQRCCF_SUITE_B_ERROR": (3353, "SSL/TLS Suite B error"),
    "MQFB_EXPIRATION": (258, "Expiration"),
    "MQFB_COA": (259, "Confirm on Arrival"),
    "MQFB_COD": (260, "Confirm on Delivery"),
    "MQFB_XMIT_Q_MSG_ERROR": (271, "Transmission Q Message Error"),
}

# Reasons met in practice that have no MQ constant name: (value, text).
UNNAMED = [(33844, "Repository not available")]

# Words written out, kept in IBM MQ's spelling, or known as MQ structures.
WORDS = {"MSG": "message", "MSGS": "messages", "Q": "queue", "QM": "QMgr",
         "XMIT": "Xmit", "CCSIDS": "CCSIDs"}
# Words that IBM MQ writes as one, each standing in a constant's name as
# two words, split where its capitals begin.
JOINED = ["QMgr", "CipherSpec"]
PAIRS = {tuple(part.upper() for part in re.findall("[A-Z][a-z]*", joined)): joined
         for joined in JOINED}
STRUCTURES = set("""AIR BMHO BNO BO CBD CD CFBF CFBS CFGR CFH CFIF CFIL CFIN CFSF
    CFSL CFST CIH CMHO CNO CSP CTLO DH DLH DMHO DMPO GMO IIH IMPO MD MDE MHBO OD
    PD PMO RFH RMH SCO SD SMPO SRO STS TM TMC WIH XQH""".split())
ACRONYMS = set("""AMQP API ASID B CCDT CCSID CF CHAD CHLAUTH CICS CLUSRCVR CLWL
    DB2 DBCS DEFCLXQ DLQ DN GROUPUR HTTPS ID IMS JMS JSSE LDAP MCA MQCONN MQGET
    MQINQ MQOPEN MQPUT MQSC MQSET MQUC NAN NHA NPM OCSP PAN PCF PSCLUS QMID QSG
    RAS SMDS SNI SSL TLS UCS2 UOW URL XA XCF XR""".split())


def word_text(word):
    if word in WORDS:
        return WORDS[word]
    if word in STRUCTURES:
        return "MQ" + word
    if word in ACRONYMS:
        return word
    return word.lower()


def described(name):
    """The description of a constant: its fixed text or the naming rule."""
    if name in FIXED:
        return FIXED[name][1]
    words = name.split("_")[1:]  # drop the MQRC/MQRCCF/MQFB prefix
    out = []
    while words:
        word = words.pop(0)
        pair = PAIRS.get((word, words[0] if words else None))
        if pair:
            words.pop(0)
            out.append(pair)
        else:
            out.append(word_text(word))
    text = " ".join(out)
    return text[0].upper() + text[1:]


def fixed_mismatches(values):
    """Names in FIXED whose value the fact table does not give them."""
    return [name for name, (value, _) in FIXED.items() if values.get(name) != value]
