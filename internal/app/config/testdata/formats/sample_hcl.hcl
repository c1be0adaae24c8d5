HTTP {
  Host = "0.0.0.0"
  Port = 8080
  ShutdownTimeout = 30
}

CORS {
  Enable = true
  AllowOrigins = ["http://a.example", "https://b.example"]
  AllowCredentials = false
}

GZIP {
  Enable = true
  ExcludedExtentions = [".png", ".gz"]
  ExcludedPaths = []
}

Log {
  Level = 4
  Format = "json"
  Output = "stdout"
  RotationCount = 7
  Hook = "gorm"
}

Oracle {
  Host = "db.example"
  Port = 1521
  Username = "scott"
  Password = "tiger"
  Database = "ORCL"
  MaxOpenConns = 10
  Driver = "oracle"
}

Mongo {
  HeartbeatInterval = 15
}

API {
  Timeout = 5
}
