# The one declaration of the core interface: its records and enums in wire order, its free functions,
# objects and methods. generate.py turns it into the C header, the core's exports and the app's bindings.

CONTRACT_VERSION = 31

# Kinds: "bool", "u16", "u32", "u64", "f64", "string", "bytes", "timestamp", "map" (string to string),
# "map_bytes" (string to bytes), ("optional", kind), ("seq", kind), or a record or enum by name.
# A field is (name, kind) or (name, kind, default); a default is a literal of the kind: None for an
# absent optional, "empty" for an empty sequence or map, or a number or bool.

RECORDS = {
    "Tv": [("name", "string"), ("host", "string"), ("description_url", "string"), ("udn", "string")],
    "CastConfig": [
        ("description_url", "string"),
        ("faces_dir", "string"),
        ("face", "FaceSelection"),
        ("port", "u16"),
        ("fps", "u32"),
        ("session_hours", "f64", 2.0),
        ("sessions", ("optional", "SessionFilter"), None),
        ("care", "map", "empty"),
        ("user_faces_dir", ("optional", "string"), None),
    ],
    "FaceSelection": [
        ("face_id", "string"),
        ("style_id", ("optional", "string"), None),
        ("options", "map", "empty"),
    ],
    "SessionFilter": [("hours", "f64"), ("agents", ("optional", ("seq", "string")), None)],
    "CastStatus": [
        ("phase", "CastPhase"),
        ("tv_name", "string"),
        ("tv_state", "string"),
        ("stream_url", "string"),
        ("redraws", "u64"),
        ("tv_error", ("optional", "string")),
        ("face_error", ("optional", "string")),
        ("last_error", ("optional", "string")),
    ],
    "FaceInfo": [
        ("id", "string"),
        ("name", "string"),
        ("description", "string"),
        ("styles", ("seq", "StyleInfo")),
        ("options", ("seq", "OptionInfo")),
        ("data", ("seq", "string"), "empty"),
        ("from_user", "bool", False),
    ],
    "StyleInfo": [("id", "string"), ("name", "string")],
    "OptionInfo": [
        ("id", "string"),
        ("label", "string"),
        ("kind", "OptionKind"),
        ("choices", ("seq", "ChoiceInfo")),
        ("default_value", "string"),
        ("styles", ("seq", "string")),
    ],
    "ChoiceInfo": [("id", "string"), ("label", "string")],
    "DateTimeFormat": [
        ("date_pattern", "string"),
        ("time_pattern", "string"),
        ("weekdays", ("seq", "string")),
        ("months", ("seq", "string")),
        ("am", "string"),
        ("pm", "string"),
        ("standalone_weekdays", ("seq", "string"), "empty"),
        ("standalone_months", ("seq", "string"), "empty"),
    ],
    "AgentInfo": [("id", "string"), ("name", "string")],
    "RemoteHost": [
        ("alias", "string"),
        ("enabled", "bool"),
        ("port", ("optional", "u16"), None),
        ("name", ("optional", "string"), None),
    ],
    "HostStatus": [
        ("alias", "string"),
        ("state", "HostState"),
        ("last_seen", ("optional", "timestamp")),
        ("error", ("optional", "string")),
    ],
    "HostCheck": [
        ("outcome", "HostCheckOutcome"),
        ("message", ("optional", "string")),
        ("user", ("optional", "string")),
        ("agents", ("seq", "string")),
    ],
    "CheckReport": [
        ("face_id", "string"),
        ("passed", "bool"),
        ("findings", ("seq", "CheckFinding")),
        ("previews", ("seq", "CheckPreview")),
    ],
    "CheckFinding": [("level", "CheckLevel"), ("rule", "string"), ("message", "string"), ("at", "string")],
    "CheckPreview": [("style_id", "string"), ("state", "string"), ("jpeg", "bytes")],
    "McpConfig": [
        ("faces_dir", "string"),
        ("user_faces_dir", "string"),
        ("port", "u16"),
        ("token", "string"),
        ("socket_path", ("optional", "string"), None),
    ],
}

# Enums: variant name and its payload fields, in declaration order (variant numbers are 1-based).
ENUMS = {
    "CastPhase": [
        ("Connecting", []),
        ("Casting", []),
        ("Reconnecting", []),
        ("Failed", [("reason", "FailReason")]),
        ("ScheduledOff", [("resumes_at", "string")]),
        ("Stopped", []),
    ],
    "FailReason": [("StoppedOnTv", []), ("TvUnreachable", []), ("TvRefused", [("message", "string")])],
    "OptionKind": [("Choice", []), ("Toggle", []), ("Colour", []), ("Text", [])],
    "HostState": [("Connecting", []), ("Connected", []), ("Unreachable", []), ("AuthFailed", [])],
    "HostCheckOutcome": [
        ("Connected", []),
        ("Unreachable", []),
        ("NeedsKey", []),
        ("HostKeyChanged", []),
        ("WrongPassword", []),
        ("PasswordsOff", []),
    ],
    "CheckLevel": [("Error", []), ("Warning", [])],
    "KirovaError": [("Failed", [("message", "string")])],
}

# Free functions: name, parameters, result (None: nothing), whether KirovaError is declared.
FUNCTIONS = [
    ("await_tv_announcements", [("timeout_ms", "u32")], ("seq", "string"), True),
    ("check_face", [("faces_dir", "string"), ("user_faces_dir", "string"), ("face_id", "string")],
     "CheckReport", False),
    ("check_remote_host", [("host", "RemoteHost")], "HostCheck", True),
    ("context_schema", [], "string", False),
    ("delete_user_face", [("faces_dir", "string"), ("user_faces_dir", "string"), ("face_id", "string")],
     None, True),
    ("discover_tvs", [("timeout_ms", "u32")], ("seq", "Tv"), True),
    ("forget_host_key", [("host", "RemoteHost")], None, True),
    ("list_agents", [], ("seq", "AgentInfo"), False),
    ("list_faces", [("faces_dir", "string"), ("user_faces_dir", ("optional", "string"), None)],
     ("seq", "FaceInfo"), True),
    ("remote_status", [], ("seq", "HostStatus"), False),
    ("render_preview", [
        ("faces_dir", "string"),
        ("user_faces_dir", ("optional", "string"), None),
        ("face", "FaceSelection"),
        ("data", "map"),
        ("session_hours", "f64", 2.0),
        ("images", "map_bytes", "empty"),
        ("sessions", ("optional", "SessionFilter"), None),
    ], "bytes", True),
    ("sample_context", [], "string", False),
    ("set_date_time_format", [("format", "DateTimeFormat")], None, True),
    ("set_remote_hosts", [("hosts", ("seq", "RemoteHost"))], None, True),
    ("set_up_key_login", [("host", "RemoteHost"), ("password", "string")], "HostCheck", True),
    ("ssh_config_hosts", [], ("seq", "string"), False),
    ("ssh_public_key", [], "string", True),
    ("tv_care_options", [], ("seq", "OptionInfo"), False),
]

# Objects: constructor parameters, then methods (name, parameters, result, declares KirovaError).
OBJECTS = {
    "Caster": {
        "constructor": [("config", "CastConfig")],
        "methods": [
            ("current_frame", [], "bytes", False),
            ("set_care", [("options", "map")], None, True),
            ("set_data", [("key", "string"), ("json", "string")], None, True),
            ("set_face", [("face_id", "string"), ("style_id", ("optional", "string")), ("options", "map")],
             None, True),
            ("set_image", [("key", "string"), ("bytes", "bytes")], None, True),
            ("set_options", [("options", "map")], None, True),
            ("set_sessions", [("filter", "SessionFilter")], None, True),
            ("status", [], "CastStatus", False),
            ("stop", [], None, False),
        ],
    },
    "McpServer": {
        "constructor": [("config", "McpConfig")],
        "methods": [("port", [], "u16", False), ("stop", [], None, False)],
    },
}
